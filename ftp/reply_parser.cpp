/*
 * Recognizes FTP reply codes and collects a reply line by line: the code text is kept from the
 * first coded line until a line with that same code and no hyphen after it ends the reply.
 */
#include "ftp/reply_parser.h"

namespace ftp {
namespace {
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
}  // namespace

bool StartsWithReplyCode(std::string_view line) {
    return line.size() >= 3 && line[0] >= '1' && line[0] <= '5' && IsDigit(line[1]) &&
           IsDigit(line[2]);
}

ReplyParser::Step ReplyParser::AddLine(std::string_view line) {
    if (code_.empty()) {
        if (!StartsWithReplyCode(line))
            return Step::More;
        code_ = std::string(line.substr(0, 3));
    } else if (line.substr(0, 3) != code_) {
        return Step::More;
    }
    if (line.size() > 3 && line[3] == '-')
        return Step::More;
    // Example: "226" gives 226. Reset must be called before the next reply, or code_ still holds
    // the old code.
    value_ = (code_[0] - '0') * 100 + (code_[1] - '0') * 10 + (code_[2] - '0');
    return Step::Done;
}

void ReplyParser::Reset() {
    code_.clear();
    value_ = 0;
}

}  // namespace ftp
