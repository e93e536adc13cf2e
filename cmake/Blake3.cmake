# BLAKE3 from the official C implementation that Debian ships with the Rust
# crate (librust-blake3-dev, the crate's c/ folder). It is built here as a small
# static library of our own: the portable code, the SSE2, SSE4.1 and AVX2
# kernels (each compiled for its instruction set only) and the dispatcher that
# picks one at run time from the CPU's features. AVX-512 is left out: few
# desktop CPUs gain from it and it needs a newer assembler.
file(GLOB _blake3_dirs LIST_DIRECTORIES true /usr/share/cargo/registry/blake3-*/c)
list(SORT _blake3_dirs COMPARE NATURAL ORDER DESCENDING)
list(GET _blake3_dirs 0 BLAKE3_C_DIR)
if(NOT EXISTS "${BLAKE3_C_DIR}/blake3.h")
  message(FATAL_ERROR "BLAKE3 C sources not found: install librust-blake3-dev (scripts/deps.sh)")
endif()

add_library(blake3 STATIC
  ${BLAKE3_C_DIR}/blake3.c
  ${BLAKE3_C_DIR}/blake3_dispatch.c
  ${BLAKE3_C_DIR}/blake3_portable.c
)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|amd64")
  target_sources(blake3 PRIVATE
    ${BLAKE3_C_DIR}/blake3_sse2.c
    ${BLAKE3_C_DIR}/blake3_sse41.c
    ${BLAKE3_C_DIR}/blake3_avx2.c)
  set_source_files_properties(${BLAKE3_C_DIR}/blake3_sse2.c PROPERTIES COMPILE_OPTIONS "-msse2")
  set_source_files_properties(${BLAKE3_C_DIR}/blake3_sse41.c PROPERTIES COMPILE_OPTIONS "-msse4.1")
  set_source_files_properties(${BLAKE3_C_DIR}/blake3_avx2.c PROPERTIES COMPILE_OPTIONS "-mavx2")
  target_compile_definitions(blake3 PRIVATE BLAKE3_NO_AVX512)
else()
  target_compile_definitions(blake3 PRIVATE BLAKE3_NO_SSE2 BLAKE3_NO_SSE41 BLAKE3_NO_AVX2
    BLAKE3_NO_AVX512 BLAKE3_USE_NEON=0)
endif()
# Third-party code: its own warnings are not ours to fail on.
target_compile_options(blake3 PRIVATE -w)
set_target_properties(blake3 PROPERTIES POSITION_INDEPENDENT_CODE ON C_STANDARD 99)
target_include_directories(blake3 SYSTEM PUBLIC ${BLAKE3_C_DIR})
