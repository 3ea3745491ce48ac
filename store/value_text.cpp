/*
 * Reads the leading decimal integer of a setting's text and clamps it to the 32-bit range instead
 * of letting it overflow.
 */
#include "store/value_text.h"

#include <algorithm>
#include <limits>

namespace store {

int32_t LeadingInteger(std::string_view text) {
    size_t i = 0;
    // Skips the space and the control bytes tab through carriage return (\t \n \v \f \r).
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // The magnitude is capped at 2^31 so that -2147483648 still fits. For example, "99999999999"
    // stops at 2147483648 and becomes 2147483647, and "-99999999999" gives -2147483648.
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        magnitude = std::min(magnitude * 10 + (text[i] - '0'), kLimit);
    }
    const int64_t value = negative ? -magnitude : std::min(magnitude, kLimit - 1);
    return static_cast<int32_t>(value);
}

}  // namespace store
