#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The value of one hexadecimal digit in either letter case; -1 for any other character.
int HexDigitValue(char c);

// Which characters besides the unreserved ones (letters, digits, "-", ".", "_", "~") stay as
// they are when encoding.
enum class KeepSlash { No, Yes };

// The text with every byte but the unreserved characters (and "/" with KeepSlash::Yes) as an
// upper-case "%XX" escape, as URIs and trash info files write paths.
std::string PercentEncoded(std::string_view text, KeepSlash keepSlash);

// The text with every "%XX" escape replaced by its byte; nullopt when a "%" is not followed by
// two hexadecimal digits.
std::optional<std::string> PercentDecoded(std::string_view text);

}  // namespace platform
