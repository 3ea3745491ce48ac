/*
 * Trimmed strips spaces, tabs, CR and LF at both ends; text that is empty or all blanks yields "".
 */
#include "platform/text_trim.h"

namespace platform {

std::string Trimmed(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\n";
    const std::size_t begin = text.find_first_not_of(kBlanks);
    if (begin == std::string_view::npos)
        return {};
    const std::size_t end = text.find_last_not_of(kBlanks);
    return std::string(text.substr(begin, end - begin + 1));
}

}  // namespace platform
