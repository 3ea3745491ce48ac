#pragma once
#include <cstddef>
#include <filesystem>
#include <string>

namespace sharetest {

// `size` bytes of a repeatable pseudo-random pattern, written to `path`.
void WritePatternFile(const std::filesystem::path& path, std::size_t size, unsigned seed);

// True when both files have the same bytes.
bool SameContent(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace sharetest
