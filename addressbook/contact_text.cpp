/*
 * Normalises names and addresses taken from other address books. CleanAddress trims the address,
 * strips a mailto prefix and rejects anything that cannot be one recipient. ContactsOf runs each
 * address through CleanAddress and drops repeats while ignoring letter case. JoinPersonName picks
 * the name order from the characters of both parts.
 */
#include "addressbook/contact_text.h"

#include <algorithm>

namespace addressbook {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool HasAsciiLetter(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

bool HasWideCharacter(std::string_view text) {
    // Any byte of 0x80 or above counts, so every non-ASCII UTF-8 character does, not only East
    // Asian ones.
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

bool IsEastAsianName(std::string_view text) {
    // An empty part counts here. Mixed text such as "José" has ASCII letters and so is not East
    // Asian.
    return text.empty() || (HasWideCharacter(text) && !HasAsciiLetter(text));
}

}  // namespace

std::string AsciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string JoinPersonName(std::string_view given, std::string_view surname) {
    const std::string g = Trimmed(given);
    const std::string s = Trimmed(surname);
    if (g.empty() || s.empty())
        return g.empty() ? s : g;
    // Both parts must qualify. Given "小明" and surname "王" give "王小明", while "John" and "Smith"
    // give "John Smith".
    if (IsEastAsianName(g) && IsEastAsianName(s))
        return s + g;
    return g + " " + s;
}

std::string CleanAddress(std::string_view address) {
    std::string text = Trimmed(address);
    if (AsciiLower(text.substr(0, 7)) == "mailto:")
        text = Trimmed(text.substr(7));
    if (text.find('@') == std::string::npos)
        return {};
    if (text.find_first_of(",;") != std::string::npos)
        return {};
    // Inner blanks are refused too, since the text was trimmed only at its ends.
    if (std::any_of(text.begin(), text.end(), [](char c) { return IsBlank(c); }))
        return {};
    return text;
}

std::vector<store::Contact> ContactsOf(std::string_view name,
                                       const std::vector<std::string>& addresses) {
    std::vector<store::Contact> contacts;
    std::vector<std::string> seen;
    const std::string cleanName = Trimmed(name);
    for (const std::string& raw : addresses) {
        const std::string address = CleanAddress(raw);
        if (address.empty())
            continue;
        const std::string folded = AsciiLower(address);
        // Repeats are compared folded, but the first address is kept with its own letter case.
        if (std::find(seen.begin(), seen.end(), folded) != seen.end())
            continue;
        seen.push_back(folded);
        contacts.push_back({cleanName.empty() ? address : cleanName, address});
    }
    return contacts;
}

}  // namespace addressbook
