# mail_add_test(name LABELS l... SOURCES s... LIBS lib... [MAIN core|gui|none] [TIMEOUT s])
# One GoogleTest executable registered with CTest under its labels. The default
# entry creates a QCoreApplication (keyring jobs and timers need an event loop);
# "gui" creates an offscreen QApplication; "none" uses gtest_main.
function(mail_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT;MAIN" "LABELS;SOURCES;LIBS" ${ARGN})
  if(NOT T_MAIN)
    set(T_MAIN core)
  endif()
  set(main_lib GTest::gtest_main)
  if(T_MAIN STREQUAL "core")
    set(main_lib mail_test_core_main)
  elseif(T_MAIN STREQUAL "gui")
    set(main_lib mail_test_gui_main)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} ${main_lib} GTest::gtest GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    MAIL_SOURCE_DIR="${PROJECT_SOURCE_DIR}" MAIL_BINARY_DIR="${PROJECT_BINARY_DIR}")
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
