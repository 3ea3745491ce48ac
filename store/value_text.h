#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace store {

// Conversions between setting values and their text in the configuration files.

// true exactly for "true".
inline bool TrueFalseFromText(std::string_view text) {
    return text == "true";
}
// false exactly for "0"; any other text, the empty one included, is true.
inline bool OneZeroFromText(std::string_view text) {
    return text != "0";
}
// The decimal number at the start of the text (after blanks, with an optional sign); 0 when
// there are no digits. Values beyond the 32-bit range are clamped.
int32_t LeadingInteger(std::string_view text);

inline const char* TrueFalseText(bool value) {
    return value ? "true" : "false";
}
inline const char* OneZeroText(bool value) {
    return value ? "1" : "0";
}

}  // namespace store
