/*
 * Entry points that open the address-book dialogs modally and hand their results back to the
 * caller. In picker mode the address-book window writes the chosen entries into a vector the
 * caller owns. The Thunderbird route gathers choices from the default prompts, shows them in a
 * checklist picker and turns the checked ones into recipient entries.
 */
#include "addressbook/ui/address_book_windows.h"

#include "addressbook/book_texts.h"
#include "addressbook/thunderbird_choices.h"
#include "addressbook/ui/book_prompts.h"
#include "addressbook/ui/link_man_info.h"
#include "addressbook/ui/thunderbird_picker_dlg.h"
#include "platform/message_box.h"

namespace bookui {

void ShowAddressBook(QWidget* parent) {
    CLinkManInfo window(parent);
    window.exec();
}

std::vector<std::string> PickFromAddressBook(QWidget* parent) {
    std::vector<std::string> picked;
    // The window holds a reference to `picked` and fills it only in Pick, just before it accepts,
    // so a cancelled window leaves it untouched.
    CLinkManInfo window(parent, picked);
    if (window.exec() != QDialog::Accepted)
        return {};
    return picked;
}

std::vector<std::string> PickFromThunderbird(QWidget* parent) {
    std::vector<addressbook::ThunderbirdChoice> choices =
        addressbook::ThunderbirdChoices(DefaultBookPrompts().thunderbirdBooks());
    // With no Thunderbird books found the user is told so and no picker opens.
    if (choices.empty()) {
        platform::ShowMessageBox(addressbook::kNoThunderbirdBooksText);
        return {};
    }
    CThunderbirdPickerDlg picker(parent, QStringLiteral("Thunderbird 通讯簿"), std::move(choices));
    if (picker.exec() != QDialog::Accepted)
        return {};
    return addressbook::ThunderbirdRecipientEntries(picker.Checked());
}

}  // namespace bookui
