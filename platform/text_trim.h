#pragma once
#include <string>
#include <string_view>

namespace platform {

// The text without the spaces, tabs and line breaks (CR, LF) at either end.
std::string Trimmed(std::string_view text);

}  // namespace platform
