#include "panes/recipients/address_book_pickers.h"

namespace panes {
namespace {

// Used on the user-interface thread only.
AddressPicker& OwnPicker() {
    static AddressPicker picker;
    return picker;
}

AddressPicker& SystemPicker() {
    static AddressPicker picker;
    return picker;
}

}  // namespace

void SetOwnAddressBookPicker(AddressPicker picker) {
    OwnPicker() = std::move(picker);
}

const AddressPicker& OwnAddressBookPicker() {
    return OwnPicker();
}

void SetSystemAddressBookPicker(AddressPicker picker) {
    SystemPicker() = std::move(picker);
}

const AddressPicker& SystemAddressBookPicker() {
    return SystemPicker();
}

}  // namespace panes
