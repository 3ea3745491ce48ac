#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ftp {

// Field limits of a listing entry in bytes (terminator excluded). Longer texts are cut at a
// character boundary.
inline constexpr std::size_t kEntryNameMax = 255;
inline constexpr std::size_t kEntryShortFieldMax = 15;
inline constexpr std::size_t kTokenMax = 259;

// One line of a LIST answer.
struct RemoteEntry {
    std::string name;
    std::string sizeText;
    std::string dateText;
    std::string timeText;
    std::string permissions;
    bool isDirectory = false;

    bool empty() const {
        return name.empty() && sizeText.empty() && dateText.empty() && timeText.empty() &&
               permissions.empty() && !isDirectory;
    }
};

// A parsed listing. It always ends with one empty terminator record; Entries() leaves it out.
class RemoteList {
  public:
    RemoteList() { records_.emplace_back(); }

    void Append(RemoteEntry entry);
    std::span<const RemoteEntry> Entries() const { return {records_.data(), records_.size() - 1}; }
    const RemoteEntry& Terminator() const { return records_.back(); }
    std::size_t size() const { return records_.size() - 1; }
    bool empty() const { return size() == 0; }
    // True when an entry has exactly this name.
    bool Contains(std::string_view name) const;

  private:
    std::vector<RemoteEntry> records_;
};

// Results of NextToken.
enum TokenResult : int {
    kEndOfText = 0,   // nothing was left; the token is empty
    kMoreOnLine = 1,  // a token was read and another may follow on the same line
    kEndOfLine = 2,   // the line (or the text) ended; the token is its last one, possibly empty
};

// Reads the next blank-separated token of a listing line starting at `pos`. Lines end with LF or
// CR LF; a lone CR is part of a token. Blanks before the end of a line are skipped, so a line
// ending in blanks and a last line without a line break both end cleanly. After kEndOfLine the
// position stands at the start of the next line, so every call makes progress. The token keeps
// at most kTokenMax bytes.
int NextToken(std::string_view text, std::size_t& pos, std::string& token);

// Parses a LIST answer in the given style (1 UNIX, 2 Windows_NT; anything else counts as UNIX).
// Lines with fewer fields than an entry needs (a "total" line, blank lines) are not entries. In
// UNIX style "." is left out, ".." kept, and a symbolic link is listed by its own name without
// the " -> target" part.
RemoteList ParseListingText(std::string_view text, int serverType);

// The byte count of a size text, 0 when it is not a decimal number; saturates at UINT64_MAX.
std::uint64_t SizeTextBytes(std::string_view sizeText);

}  // namespace ftp
