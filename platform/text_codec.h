#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Conversions between UTF-8 (the program's text everywhere) and the legacy code pages that
// archives and peers from Chinese Windows desktops use. Built on iconv.

bool IsValidUtf8(std::string_view text);
// True when every byte sequence is a valid GBK (CP936) character.
bool IsValidGbk(std::string_view text);

// nullopt when the input is not valid in the source encoding (or the target cannot hold it).
std::optional<std::string> GbkToUtf8(std::string_view gbk);
std::optional<std::string> Utf8ToGbk(std::string_view utf8);
// CP437 maps every byte, so this always succeeds.
std::string Cp437ToUtf8(std::string_view cp437);
std::optional<std::string> Utf8ToCp437(std::string_view utf8);

// Cuts UTF-8 text to at most maxBytes without splitting a character.
std::string TruncateUtf8(std::string_view text, std::size_t maxBytes);

}  // namespace platform
