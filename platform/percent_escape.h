#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The value of one hexadecimal digit in either letter case; -1 for any other character.
int HexDigitValue(char c);

// The text with every "%XX" escape replaced by its byte; nullopt when a "%" is not followed by
// two hexadecimal digits.
std::optional<std::string> PercentDecoded(std::string_view text);

}  // namespace platform
