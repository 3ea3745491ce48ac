// Writes contacts as vCard files that contacts programs and phones import.
#pragma once
#include <string>
#include <vector>

#include "store/config_store.h"

namespace addressbook {

enum class VCardVersion {
    V21,  // "2.1": non-ASCII values quoted-printable with CHARSET=UTF-8
    V30,  // "3.0": UTF-8, escaped commas and semicolons, folded at 75 bytes
    V40,  // "4.0": like 3.0, without the N property
};

// One card per contact (FN, N where the version requires it, EMAIL), lines ending in CR LF.
std::string WriteVCards(const std::vector<store::Contact>& contacts,
                        VCardVersion version = VCardVersion::V30);

}  // namespace addressbook
