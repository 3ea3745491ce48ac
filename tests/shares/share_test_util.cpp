/*
 * Holds file and socket helpers for the share tests. One writes a repeatable pseudo-random file of
 * any size, one compares two files byte by byte, and one holds a loopback socket that listens but
 * never accepts. All three work in 64 KiB blocks or with plain POSIX calls and keep no state
 * between calls.
 */
#include "tests/shares/share_test_util.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <vector>

namespace sharetest {

void WritePatternFile(const std::filesystem::path& path, std::size_t size, unsigned seed) {
    std::mt19937_64 random(seed);
    std::ofstream out(path, std::ios::binary);
    std::vector<char> block(1 << 16);
    while (size > 0) {
        // Each 64 KiB block is refilled with eight bytes per 64-bit draw, lowest byte first. The
        // same seed always gives the same bytes, and only the first n bytes of the last block are
        // written.
        for (std::size_t i = 0; i < block.size(); i += 8) {
            std::uint64_t value = random();
            for (int b = 0; b < 8; ++b)
                block[i + b] = static_cast<char>(value >> (8 * b));
        }
        std::size_t n = std::min(size, block.size());
        out.write(block.data(), static_cast<std::streamsize>(n));
        size -= n;
    }
}

bool SameContent(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::ifstream first(a, std::ios::binary);
    std::ifstream second(b, std::ios::binary);
    if (!first || !second)
        return false;
    std::vector<char> x(1 << 16);
    std::vector<char> y(1 << 16);
    // Both files are read in 64 KiB steps. A different read count means different lengths, and a
    // count of 0 on both sides means both ended with every byte equal.
    for (;;) {
        first.read(x.data(), static_cast<std::streamsize>(x.size()));
        second.read(y.data(), static_cast<std::streamsize>(y.size()));
        if (first.gcount() != second.gcount())
            return false;
        if (!std::equal(x.begin(), x.begin() + first.gcount(), y.begin()))
            return false;
        if (first.gcount() == 0)
            return true;
    }
}

SilentPort::SilentPort() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The address is zeroed, so port 0 asks the kernel for a free port, which getsockname then
    // reads back.
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // Because of the listen backlog, connections complete in the kernel even though nothing ever
    // calls accept.
    listen(fd_, 16);
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
}

SilentPort::~SilentPort() {
    close(fd_);
}

}  // namespace sharetest
