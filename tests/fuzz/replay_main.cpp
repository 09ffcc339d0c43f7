// Runs a fuzz target over saved inputs without libFuzzer, so that any compiler's build can
// replay the corpus: every file named, and every file under every folder named.
#include "tests/fuzz/fuzz_support.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

static std::vector<uint8_t> ReadInput(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        std::exit(1);
    }
    uint8_t block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, file)) > 0) {
        bytes.insert(bytes.end(), block, block + n);
    }
    std::fclose(file);
    return bytes;
}

static void CollectInputs(const std::string& path, std::vector<std::string>& inputs) {
    std::error_code error;
    if (!std::filesystem::is_directory(path, error)) {
        inputs.push_back(path);
        return;
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path, error)) {
        if (entry.is_regular_file(error)) {
            inputs.push_back(entry.path().string());
        }
    }
}

int main(int argc, char** argv) {
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; ++i) {
        CollectInputs(argv[i], inputs);
    }
    // A missing or empty corpus would pass without testing anything.
    if (inputs.empty()) {
        std::fprintf(stderr, "no inputs to replay\n");
        return 1;
    }
    std::sort(inputs.begin(), inputs.end());
    for (const std::string& path : inputs) {
        // Named before it runs, so that the input of a failure is the last one named.
        std::printf("%s\n", path.c_str());
        std::fflush(stdout);
        const std::vector<uint8_t> bytes = ReadInput(path);
        // A vector of no bytes may have no storage; libFuzzer never passes a null pointer.
        const uint8_t none = 0;
        LLVMFuzzerTestOneInput(bytes.empty() ? &none : bytes.data(), bytes.size());
    }
    std::printf("replayed %zu inputs\n", inputs.size());
    return 0;
}
