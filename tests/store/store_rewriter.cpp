// Test helper: rewrites the configuration file in a loop, alternating between two contents,
// until a stop file appears or the time limit passes. Writes the number of saves to a file.
//   store_rewriter <stop-file> <count-file> <max-milliseconds>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "tests/store/rewrite_variants.h"

int main(int argc, char** argv) {
    if (argc != 4)
        return 2;
    const std::filesystem::path stopFile = argv[1];
    const std::string countFile = argv[2];
    const auto limit = std::chrono::milliseconds(std::atol(argv[3]));
    const store::ConfigStore variants[2] = {storetest::RewriteVariant(1),
                                            storetest::RewriteVariant(2)};
    const auto start = std::chrono::steady_clock::now();
    long saves = 0;
    while (!std::filesystem::exists(stopFile) && std::chrono::steady_clock::now() - start < limit) {
        if (variants[saves % 2].SaveConfig() != 0)
            return 3;
        ++saves;
    }
    std::ofstream(countFile) << saves;
    return 0;
}
