// The address books the recipient page can pick from: the program's own contacts-and-groups
// window and the user's Thunderbird address books. Tests may put other pickers in their place.
#pragma once
#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace panes {

// Shows a picking dialog over `parent` and returns the picked entries (empty when the user
// picked nothing or cancelled).
using AddressPicker = std::function<std::vector<std::string>(QWidget* parent)>;

inline constexpr const char* kOwnAddressBookName = "个人通讯簿";
inline constexpr const char* kSystemAddressBookName = "Thunderbird 通讯簿";

// "个人通讯簿": the program's contacts-and-groups window in picking mode. An empty picker puts
// the window back.
void SetOwnAddressBookPicker(AddressPicker picker);
const AddressPicker& OwnAddressBookPicker();
// "Thunderbird 通讯簿": the Thunderbird picker. An empty picker puts it back.
void SetSystemAddressBookPicker(AddressPicker picker);
const AddressPicker& SystemAddressBookPicker();

}  // namespace panes
