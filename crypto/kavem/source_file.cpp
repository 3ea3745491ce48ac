/*
 * Opens a source file and reads from it: OpenSourceFile accepts only regular files and reports
 * their size, and ReadFully fills a buffer across short and interrupted reads.
 */
#include "crypto/kavem/source_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kavem {

int OpenSourceFile(const std::string& path, std::uint64_t& size) {
    size = 0;
    if (path.empty())
        return -1;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    size = static_cast<std::uint64_t>(st.st_size);
    return fd;
}

// Returns fewer than size bytes only at end of file, so with 10 bytes left and size 16 it gives
// 10; -1 on a read error.
std::ptrdiff_t ReadFully(int fd, unsigned char* buffer, std::size_t size) {
    std::size_t total = 0;
    while (total < size) {
        ssize_t n = read(fd, buffer + total, size - total);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        total += static_cast<std::size_t>(n);
    }
    return static_cast<std::ptrdiff_t>(total);
}

}  // namespace kavem
