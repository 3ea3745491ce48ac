#pragma once
#include <optional>
#include <string>

namespace cli {

// Where passwords come from: a file's first line, a file descriptor's lines (one per question),
// or the terminal without echo. nullopt when none can be had (no terminal, end of input).
class PasswordSource {
  public:
    PasswordSource(std::string file, std::optional<int> fd);
    std::optional<std::string> Ask(const std::string& prompt);

  private:
    std::optional<std::string> ReadLineFromFd(int fd);

    std::string file_;
    std::optional<int> fd_;
};

}  // namespace cli
