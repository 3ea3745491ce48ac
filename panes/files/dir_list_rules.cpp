/*
 * Turns sizes and times into the listing's column texts and compares those texts back, so sorting
 * works on what is shown rather than on file data. The helpers undo the formatting: LeadingInteger
 * strips the "K" and "," that SizeText adds, and ParseTimeText reads the "Y-M-D H:M" that TimeText
 * writes. The file also orders folder names and normalizes folder paths with the shared
 * trailing-slash rules.
 */
#include "panes/files/dir_list_rules.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace panes {
namespace {

std::string Lower(const std::string& text) {
    std::string lower = text;
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes of non-ASCII names give as plain char.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// Example: "1,234 KB" loses its "," and "K" to become "1234 B", and strtoll stops at the space,
// giving 1234; text with no leading digits gives 0.
long long LeadingInteger(const std::string& text) {
    std::string digits;
    for (char c : text) {
        if (c != 'K' && c != ',')
            digits.push_back(c);
    }
    return std::strtoll(digits.c_str(), nullptr, 10);
}

// Seconds of a "Y-M-D H:M" text in local time; nullopt-like -1 flag when it is no such time.
bool ParseTimeText(const std::string& text, std::time_t& out) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d", &year, &month, &day, &hour, &minute) != 5)
        return false;
    if (year < 1900)
        return false;
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    // -1 lets mktime decide daylight saving itself; mktime also normalizes an out-of-range day or
    // month rather than refusing it.
    parts.tm_isdst = -1;
    out = std::mktime(&parts);
    return true;
}

}  // namespace

// Example: 1234567 has 7 digits; a comma goes before index i when 7 - i is a multiple of 3, so
// before i = 1 and i = 4, giving "1,234,567".
std::string GroupedDigits(std::uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped.push_back(',');
        grouped.push_back(digits[i]);
    }
    return grouped;
}

std::string SizeText(std::uint64_t bytes) {
    // Examples: 0 gives "0 KB", 500 and 1024 give "1 KB", 1536 gives "1 KB", 2048 gives "2 KB".
    const std::uint64_t kilobytes = (bytes >= 1 && bytes <= 1024) ? 1 : bytes / 1024;
    return GroupedDigits(kilobytes) + " KB";
}

std::string TimeText(std::time_t when) {
    std::tm parts{};
    localtime_r(&when, &parts);
    char text[64];
    std::snprintf(text, sizeof text, "%d-%d-%d %d:%02d", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min);
    return text;
}

int CompareColumnTexts(int column, const std::string& a, const std::string& b) {
    switch (column) {
        case kColumnSize: {
            const long long x = LeadingInteger(a);
            const long long y = LeadingInteger(b);
            return x > y ? 1 : (x < y ? -1 : 0);
        }
        case kColumnTime: {
            std::time_t x = 0, y = 0;
            const bool hasX = ParseTimeText(a, x);
            const bool hasY = ParseTimeText(b, y);
            // a counts as later only when it parses and b either does not parse or is earlier;
            // equal times, and two unparseable texts, therefore give 1.
            const bool aLater = hasX && (!hasY || x > y);
            return aLater ? -1 : 1;
        }
        default: {
            const int result = Lower(a).compare(Lower(b));
            return result < 0 ? -1 : (result > 0 ? 1 : 0);
        }
    }
}

// Each name is paired with its lowered key so Lower runs once per name, not once per comparison;
// the names are moved into the pairs and moved back in sorted order.
void SortFolderNames(std::vector<std::string>& names) {
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(names.size());
    for (auto& name : names)
        keyed.emplace_back(Lower(name), std::move(name));
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    for (std::size_t i = 0; i < names.size(); ++i)
        names[i] = std::move(keyed[i].second);
}

std::string WithTrailingSlash(const std::string& folder) {
    std::string result = WithoutTrailingSlash(folder);
    if (result != "/")
        result.push_back('/');
    return result;
}

// Example: "/x/y/" becomes "/x/y", whose last "/" is at index 2, giving "/x/"; "/x" and a path
// with no "/" give "/".
std::string ParentFolder(const std::string& folder) {
    const std::string path = WithoutTrailingSlash(folder);
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return "/";
    return path.substr(0, slash + 1);
}

}  // namespace panes
