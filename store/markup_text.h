#pragma once
#include <string>
#include <string_view>

namespace store {

// Copies `text`, replacing character references (&#ddd; and &#xhhh; with at most 7 digits) by
// the UTF-8 bytes of their low 16 bits, and the five entities &lt; &amp; &gt; &apos; &quot; by
// their characters. Anything else after '&' is copied as it stands.
std::string DecodeMarkupText(std::string_view text);

// Escapes '&', '<', '>' and '"' so that DecodeMarkupText gives back exactly `text`, both as
// element content and inside a double-quoted attribute value.
std::string EscapeMarkupText(std::string_view text);

}  // namespace store
