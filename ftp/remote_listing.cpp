/*
 * Turns the text of an FTP LIST answer into RemoteEntry records, in either UNIX "ls -l" or
 * Windows_NT layout. NextToken is the single tokenizer, and ReadLineTokens groups its results into
 * the tokens of one line. The two parsers map token positions to fields and cut every field to its
 * byte limit with Bounded. RemoteList keeps an empty record at its end, and Append fills that
 * record before adding a new empty one. SizeTextBytes turns a size field into a number.
 */
#include "ftp/remote_listing.h"

#include <limits>

#include "ftp/ftp_types.h"
#include "platform/text_codec.h"

namespace ftp {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Length of the line break at `pos` (LF or CR LF), 0 when there is none.
std::size_t LineBreakAt(std::string_view text, std::size_t pos) {
    if (pos < text.size() && text[pos] == '\n')
        return 1;
    if (pos + 1 < text.size() && text[pos] == '\r' && text[pos + 1] == '\n')
        return 2;
    return 0;
}

std::string Bounded(std::string_view text, std::size_t max) {
    return text.size() <= max ? std::string(text) : platform::TruncateUtf8(text, max);
}

// All tokens of the next line; false at the end of the text.
bool ReadLineTokens(std::string_view text, std::size_t& pos, std::vector<std::string>& tokens) {
    tokens.clear();
    std::string token;
    for (;;) {
        int result = NextToken(text, pos, token);
        // A last line without a break is still returned with its tokens; the call after that gets
        // kEndOfText with no tokens and returns false.
        if (result == kEndOfText)
            return !tokens.empty();
        // Empty tokens come from blank lines or from an end of line reached after blanks; they are
        // not fields.
        if (!token.empty())
            tokens.push_back(token);
        if (result == kEndOfLine)
            return true;
    }
}

std::string JoinFrom(const std::vector<std::string>& tokens, std::size_t first) {
    std::string joined;
    for (std::size_t i = first; i < tokens.size(); ++i) {
        if (i > first)
            joined += ' ';
        joined += tokens[i];
        if (joined.size() > 4 * kEntryNameMax)
            break;  // enough to cut from
    }
    return joined;
}

std::string Trimmed(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && (IsBlank(text[begin]) || text[begin] == '\r'))
        ++begin;
    while (end > begin && (IsBlank(text[end - 1]) || text[end - 1] == '\r'))
        --end;
    return std::string(text.substr(begin, end - begin));
}

void ParseUnix(std::string_view text, RemoteList& list) {
    std::size_t pos = 0;
    std::vector<std::string> tokens;
    while (ReadLineTokens(text, pos, tokens)) {
        // A UNIX line needs nine fields: permissions, links, owner, group, size, two date parts,
        // time or year, then the name. In "drwxr-xr-x 2 u g 4096 m d t my dir" the name "my dir"
        // is joined from token 8 on, with runs of blanks reduced to one space.
        if (tokens.size() < 9)
            continue;
        RemoteEntry entry;
        entry.permissions = Bounded(tokens[0], kEntryShortFieldMax);
        // Tokens are never empty, so reading the first character is valid.
        entry.isDirectory = tokens[0][0] == 'd';
        entry.sizeText = Bounded(tokens[4], kEntryShortFieldMax);
        entry.dateText = Bounded(tokens[5] + " " + tokens[6], kEntryShortFieldMax);
        entry.timeText = Bounded(tokens[7], kEntryShortFieldMax);
        std::string name = JoinFrom(tokens, 8);
        // For a link the name is cut at the first " -> " that is not at the very start.
        if (tokens[0][0] == 'l') {
            std::size_t arrow = name.find(" -> ");
            if (arrow != std::string::npos && arrow > 0)
                name.resize(arrow);
        }
        // Trimming drops a stray CR that a token may carry, so ".\r" is left out too; ".." is
        // kept.
        if (Trimmed(name) == ".")
            continue;
        entry.name = Bounded(name, kEntryNameMax);
        list.Append(std::move(entry));
    }
}

void ParseWindowsNt(std::string_view text, RemoteList& list) {
    std::size_t pos = 0;
    std::vector<std::string> tokens;
    while (ReadLineTokens(text, pos, tokens)) {
        // Windows layout: date, time, "<DIR>" or a size, then the name, as in "date time <DIR>
        // docs".
        if (tokens.size() < 4)
            continue;
        RemoteEntry entry;
        entry.dateText = Bounded(tokens[0], kEntryShortFieldMax);
        entry.timeText = Bounded(tokens[1], kEntryShortFieldMax);
        if (tokens[2] == "<DIR>") {
            entry.isDirectory = true;
        } else {
            entry.sizeText = Bounded(tokens[2], kEntryShortFieldMax);
        }
        entry.name = Bounded(JoinFrom(tokens, 3), kEntryNameMax);
        list.Append(std::move(entry));
    }
}

}  // namespace

void RemoteList::Append(RemoteEntry entry) {
    // Filling the current empty terminator and then pushing a new one keeps the last record empty
    // after every call.
    records_.back() = std::move(entry);
    records_.emplace_back();
}

bool RemoteList::Contains(std::string_view name) const {
    // Entries() leaves out the terminator, so an empty name can never match it.
    for (const RemoteEntry& entry : Entries()) {
        if (entry.name == name)
            return true;
    }
    return false;
}

int NextToken(std::string_view text, std::size_t& pos, std::string& token) {
    token.clear();
    const std::size_t length = text.size();
    if (pos >= length)
        return kEndOfText;
    // Leading blanks are skipped; a text that ends in blanks reports end of line with an empty
    // token.
    while (pos < length && IsBlank(text[pos]))
        ++pos;
    if (pos >= length)
        return kEndOfLine;
    if (std::size_t br = LineBreakAt(text, pos)) {
        pos += br;
        return kEndOfLine;
    }
    const std::size_t start = pos;
    // A token ends at a blank or a line break; a lone CR stays inside the token.
    while (pos < length && !IsBlank(text[pos]) && LineBreakAt(text, pos) == 0)
        ++pos;
    token = Bounded(text.substr(start, pos - start), kTokenMax);
    // Blanks after the token do not start another token when the line ends behind them.
    std::size_t after = pos;
    while (after < length && IsBlank(text[after]))
        ++after;
    if (after >= length) {
        // Example: in "a b  \r\n", after "b" come blanks and then CR LF, so pos moves past the
        // break and kEndOfLine is returned with the token "b".
        pos = length;
        return kEndOfLine;
    }
    if (std::size_t br = LineBreakAt(text, after)) {
        pos = after + br;
        return kEndOfLine;
    }
    return kMoreOnLine;
}

RemoteList ParseListingText(std::string_view text, int serverType) {
    RemoteList list;
    // Any serverType other than kServerWindowsNt is parsed as UNIX.
    if (serverType == kServerWindowsNt) {
        ParseWindowsNt(text, list);
    } else {
        ParseUnix(text, list);
    }
    return list;
}

std::uint64_t SizeTextBytes(std::string_view sizeText) {
    if (sizeText.empty())
        return 0;
    std::uint64_t value = 0;
    for (char c : sizeText) {
        if (c < '0' || c > '9')
            return 0;
        unsigned digit = static_cast<unsigned>(c - '0');
        // The check runs before the multiplication: value * 10 + digit fits exactly when value <=
        // (max - digit) / 10. So "18446744073709551616", one past the maximum, saturates instead
        // of wrapping. Any non-digit, including a sign or a blank, gives 0.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            return std::numeric_limits<std::uint64_t>::max();
        }
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace ftp
