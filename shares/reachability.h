#pragma once
#include <cstdint>
#include <string>

#include "platform/vfs.h"

namespace shares {

// The port SMB2 and later listen on when a path names none.
inline constexpr std::uint16_t kDefaultSmbPort = 445;

// Opens (and closes) a TCP connection to host:port, giving up after `timeoutMs`. A refused
// connection, an unknown host or no answer in time fail with kUnreachable or kTimedOut, so that a
// dead address costs at most the timeout instead of the system's minutes-long connect wait.
platform::vfs::VfsStatus ProbeTcp(const std::string& host, std::uint16_t port, int timeoutMs);

}  // namespace shares
