/*
 * Holds the two address-book pickers in function-local statics, each starting as its bookui
 * function; the setters replace the stored function and the getters return a reference to it.
 */
#include "panes/recipients/address_book_pickers.h"

#include "addressbook/ui/address_book_windows.h"

namespace panes {
namespace {

// Used on the user-interface thread only.
AddressPicker& OwnPicker() {
    static AddressPicker picker = &bookui::PickFromAddressBook;
    return picker;
}

AddressPicker& SystemPicker() {
    static AddressPicker picker = &bookui::PickFromThunderbird;
    return picker;
}

}  // namespace

void SetOwnAddressBookPicker(AddressPicker picker) {
    // An empty picker stores the default again, so the stored picker never becomes empty.
    OwnPicker() = picker ? std::move(picker) : AddressPicker(&bookui::PickFromAddressBook);
}

const AddressPicker& OwnAddressBookPicker() {
    return OwnPicker();
}

void SetSystemAddressBookPicker(AddressPicker picker) {
    SystemPicker() = picker ? std::move(picker) : AddressPicker(&bookui::PickFromThunderbird);
}

const AddressPicker& SystemAddressBookPicker() {
    return SystemPicker();
}

}  // namespace panes
