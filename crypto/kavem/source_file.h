// Opening the file a task reads: it must be a regular file the user can read.
#pragma once
#include <cstdint>
#include <string>

namespace kavem {

// The descriptor (close-on-exec) and the size; -1 when the file cannot be read.
int OpenSourceFile(const std::string& path, std::uint64_t& size);

// Reads until `size` bytes or the end: the count, or -1 on a read error.
std::ptrdiff_t ReadFully(int fd, unsigned char* buffer, std::size_t size);

}  // namespace kavem
