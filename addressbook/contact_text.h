// Names and addresses taken from other programs' address books.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/text_trim.h"
#include "store/config_store.h"

namespace addressbook {

// Spaces, tabs and line breaks removed from both ends.
using platform::Trimmed;

// A display name from given name and surname: Chinese, Japanese and Korean names are written
// surname first without a space ("王小明"), others given name first ("John Smith").
std::string JoinPersonName(std::string_view given, std::string_view surname);

// The address as an entry of the address book: trimmed, a "mailto:" prefix removed; empty when it
// cannot name a recipient (no "@", or a comma or semicolon that would split recipient lists).
std::string CleanAddress(std::string_view address);

// Contacts for one person of another address book: one per usable address, in order, each
// address once (letter case ignored); the name falls back to the address when it is empty.
std::vector<store::Contact> ContactsOf(std::string_view name,
                                       const std::vector<std::string>& addresses);

// Letter case of ASCII folded, for comparisons that ignore it.
std::string AsciiLower(std::string_view text);

}  // namespace addressbook
