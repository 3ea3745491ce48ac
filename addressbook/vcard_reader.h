// Reads vCard files (versions 2.1, 3.0 and 4.0) as written by contacts programs and phones.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "store/config_store.h"

namespace addressbook {

// One card: its display name (FN, else built from N) and its e-mail addresses in file order.
struct VCardPerson {
    std::string name;
    std::vector<std::string> addresses;
};

// Every card of the file, nested cards (AGENT) skipped. Handles folded lines, quoted-printable
// and base64 values with their CHARSET (values without one are UTF-8 when valid, else GBK),
// backslash escapes, property groups ("item1.EMAIL") and files in UTF-16 with a byte-order mark.
std::vector<VCardPerson> ReadVCards(std::string_view bytes);

// The contacts of the file: one per usable address of each card (see ContactsOf).
std::vector<store::Contact> ReadVCardContacts(std::string_view bytes);

}  // namespace addressbook
