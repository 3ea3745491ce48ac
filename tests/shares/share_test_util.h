#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace sharetest {

// `size` bytes of a repeatable pseudo-random pattern, written to `path`.
void WritePatternFile(const std::filesystem::path& path, std::size_t size, unsigned seed);

// True when both files have the same bytes.
bool SameContent(const std::filesystem::path& a, const std::filesystem::path& b);

// A listening socket on 127.0.0.1 that never accepts: connections complete, nothing ever
// answers. Closed when the object goes.
class SilentPort {
  public:
    SilentPort();
    ~SilentPort();
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;
    std::uint16_t port() const { return port_; }

  private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace sharetest
