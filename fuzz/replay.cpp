// A fuzz target as a plain program: every file of the folders it is given goes through
// LLVMFuzzerTestOneInput once, in name order, under whatever sanitizers the build has. The tests run it over
// the seeds and the findings of its target, so each of them is replayed in every test run. A finding fails
// it as it failed the fuzzer; a folder that does not exist holds no inputs, but a run that finds none at
// all fails, since it tested nothing.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

std::vector<std::filesystem::path> inputsOf(int count, char** folders)
{
    std::vector<std::filesystem::path> inputs;
    for (int i = 0; i < count; ++i) {
        std::error_code error;
        if (!std::filesystem::exists(folders[i], error))
            continue;
        for (const auto& entry : std::filesystem::directory_iterator(folders[i]))
            if (entry.is_regular_file())
                inputs.push_back(entry.path());
    }
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

// The input in a buffer of exactly its size, as libFuzzer hands it over, so that a read past its end is
// caught; never a null pointer, even for an empty input.
std::unique_ptr<std::uint8_t[]> read(const std::filesystem::path& path, std::size_t& size)
{
    size = std::filesystem::file_size(path);
    auto bytes = std::make_unique<std::uint8_t[]>(size);
    std::ifstream file(path, std::ios::binary);
    if (!file.read(reinterpret_cast<char*>(bytes.get()), static_cast<std::streamsize>(size)))
        return nullptr;
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER...\n", argv[0]);
        return 2;
    }
    std::vector<std::filesystem::path> inputs;
    try {
        inputs = inputsOf(argc - 1, argv + 1);
    } catch (const std::filesystem::filesystem_error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "no inputs in the folders given\n");
        return 2;
    }
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    for (const auto& path : inputs) {
        std::size_t size = 0;
        const auto bytes = read(path, size);
        if (!bytes) {
            std::fprintf(stderr, "cannot read %s\n", path.c_str());
            return 2;
        }
        // named before it runs, so that a crash says which input it was
        std::printf("%s (%zu bytes)\n", path.c_str(), size);
        std::fflush(stdout);
        LLVMFuzzerTestOneInput(bytes.get(), size);
    }
    std::printf("replayed %zu inputs\n", inputs.size());
    return 0;
}
