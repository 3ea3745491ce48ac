#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zipbench {

struct TreeStats {
    std::size_t files = 0;
    std::size_t folders = 0;
    std::uint64_t bytes = 0;
};

// Writes a tree of `files` files totalling about `megabytes` MB below `top` (more when the small
// and medium files alone exceed it): mostly small files with some medium and a few large ones,
// spread over nested folders; half of the data is text-like, a third random (like already
// compressed media), the rest structured binary.
TreeStats MakeTree(const std::filesystem::path& top, std::size_t files, std::size_t megabytes);

// Files and folders below `top` in the order the packing pipeline adds them.
std::vector<std::string> PackingOrder(const std::filesystem::path& top);

// Counts the files and bytes below `top`.
TreeStats Measure(const std::filesystem::path& top);

}  // namespace zipbench
