#pragma once
#include <string>
#include <string_view>

namespace ftp {

// Assembles one FTP reply from its lines. The first line that starts with a reply code (a digit
// 1-5 and two more digits) fixes the code; stray lines before it are skipped. A line that does not
// start with the same code continues the reply; a line starting with the code and a "-" also
// continues it; any other line with the code ends it.
class ReplyParser {
  public:
    enum class Step { More, Done };

    // One line, with or without its line break.
    Step AddLine(std::string_view line);
    // The reply code once AddLine returned Done.
    int code() const { return value_; }
    void Reset();

  private:
    std::string code_;
    int value_ = 0;
};

// True when the text starts with a three-digit reply code (first digit 1 to 5).
bool StartsWithReplyCode(std::string_view line);

}  // namespace ftp
