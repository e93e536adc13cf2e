// Replays every file of a fuzz corpus through the target, as a normal test.
// Given paths on the command line (files or directories), it replays those
// instead, which is how a finding is reproduced or profiled outside libFuzzer.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// Optional, as in libFuzzer: a target that needs set-up (a GUI application,
// say) defines it, and the replay calls it once before the first input.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

std::vector<std::string> g_inputs;

std::size_t replay(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    SCOPED_TRACE(path.string());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return 1;
}

std::size_t replay_tree(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    if (fs::is_regular_file(root)) return replay(root);
    std::size_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) count += replay(entry.path());
    return count;
}

}  // namespace

TEST(FuzzCorpus, EveryInputIsHandled) {
    std::size_t count = 0;
    if (g_inputs.empty()) {
        count = replay_tree(FUZZ_CORPUS_DIR);
    } else {
        for (const std::string& input : g_inputs)
            count += replay_tree(input);
    }
    EXPECT_GT(count, 0u) << "empty corpus " << FUZZ_CORPUS_DIR;
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    for (int i = 1; i < argc; ++i)
        g_inputs.emplace_back(argv[i]);
    return RUN_ALL_TESTS();
}
