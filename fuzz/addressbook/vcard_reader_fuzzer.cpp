// libFuzzer target for the vCard import: reads arbitrary bytes as a vCard file, and checks that
// names written by the export in every version read back unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "addressbook/contact_text.h"
#include "addressbook/vcard_reader.h"
#include "addressbook/vcard_writer.h"
#include "fuzz/addressbook/fuzz_contacts.h"

using fuzzsupport::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    for (const store::Contact& contact : addressbook::ReadVCardContacts(input)) {
        Check(!contact.LinkManname.empty());
        Check(contact.Accountname.find('@') != std::string::npos);
    }

    // Names without line breaks (the format turns those into spaces), one address per card.
    std::vector<store::Contact> contacts;
    for (const std::string& piece : fuzzsupport::Pieces(input)) {
        const std::string name = addressbook::Trimmed(piece);
        if (name.empty() || name.find_first_of("\r\n") != std::string::npos)
            continue;
        contacts.push_back({name, "u" + std::to_string(contacts.size()) + "@example.org"});
    }
    for (auto version : {addressbook::VCardVersion::V21, addressbook::VCardVersion::V30,
                         addressbook::VCardVersion::V40}) {
        Check(addressbook::ReadVCardContacts(addressbook::WriteVCards(contacts, version)) ==
              contacts);
    }
    return 0;
}
