#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/paths.h"

namespace panes {

// Texts and comparisons of the folder listings. Toolkit-free, so every rule is testable alone.

// The columns of a folder listing.
inline constexpr int kColumnName = 0;
inline constexpr int kColumnSize = 1;
inline constexpr int kColumnType = 2;
inline constexpr int kColumnTime = 3;
inline constexpr int kColumnCount = 4;

// The digits of a number in groups of three separated by "," ("1,234,567").
std::string GroupedDigits(std::uint64_t value);

// The size column: whole kilobytes, grouped by thousands, followed by " KB"; 1 to 1024 bytes
// give 1, every other size the size divided by 1024, rounded down (an empty file gives 0).
std::string SizeText(std::uint64_t bytes);

// The time column: "Y-M-D H:MM" in local time, only the minute padded to two digits.
std::string TimeText(std::time_t when);

// Comparison of two rows on the texts of one column: negative, zero or positive.
//   column 1 (size): the leading integers once every "K" and every "," is removed;
//   column 3 (time): -1 when a is later than b, else 1 (never 0); a text without a year of at
//                    least 1900 counts as the earliest time;
//   columns 0 and 2: case-insensitive, code unit by code unit.
int CompareColumnTexts(int column, const std::string& a, const std::string& b);

// Sorts folder names ascending, case-insensitively; equal names keep their order.
void SortFolderNames(std::vector<std::string>& names);

// The folder with exactly one trailing "/" ("/" for the root).
std::string WithTrailingSlash(const std::string& folder);
// The parent of a folder ("/x/y/" -> "/x/"); the root's parent is the root.
std::string ParentFolder(const std::string& folder);

// The path rules the panes share with the rest of the program.
using platform::EndsWithP7m;
using platform::LastComponent;
using platform::WithoutTrailingSlash;

}  // namespace panes
