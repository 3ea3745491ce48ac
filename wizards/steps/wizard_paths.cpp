/*
 * Path tests for the wizard steps: share detection by prefix, joining with one separator, and an
 * existence check that does not throw.
 */
#include "wizards/steps/wizard_paths.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "platform/paths.h"

namespace wizards {

namespace {

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    // Each byte is cast to unsigned char before tolower, which is undefined for negative values
    // other than EOF.
    return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    });
}

}  // namespace

bool IsSharePath(std::string_view path) {
    return path.starts_with("\\\\") || StartsWithIgnoringCase(path, "smb://");
}

std::string JoinPath(std::string_view folder, std::string_view name) {
    std::string joined = platform::WithoutTrailingSlash(folder);
    if (joined.empty() || joined.back() != '/')
        joined += '/';
    joined += name;
    return joined;
}

bool IsExistingFile(const std::string& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    // The error_code overload does not throw; any error, a missing path included, gives false.
    // status follows symbolic links.
    return !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

}  // namespace wizards
