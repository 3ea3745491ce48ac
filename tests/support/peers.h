#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// True when running under CI: a missing peer program is then a failure, never a skip.
bool InCi();

// Full path of a peer program found on PATH (or given as an absolute path), "" when missing.
std::string FindProgram(const std::string& name);

struct CommandResult {
    int exitCode = -1;
    std::string output;  // standard output and standard error, interleaved
};

// Runs argv without a shell and collects its output. The environment is inherited.
CommandResult RunCommand(const std::vector<std::string>& argv, const std::string& input = "");

// True when something accepts TCP connections on 127.0.0.1:port within the wait.
bool WaitForListener(std::uint16_t port, int milliseconds);
// A port that was free a moment ago.
std::uint16_t PickFreePort();

}  // namespace testsupport

// Resolves a peer program into `var`; skips the test when it is missing, fails under CI.
#define ORVO_REQUIRE_PROGRAM(var, name)                            \
    const std::string var = ::testsupport::FindProgram(name);      \
    if (var.empty()) {                                             \
        if (::testsupport::InCi()) {                               \
            FAIL() << "peer program missing under CI: " << (name); \
        } else {                                                   \
            GTEST_SKIP() << "peer program missing: " << (name);    \
        }                                                          \
    }
