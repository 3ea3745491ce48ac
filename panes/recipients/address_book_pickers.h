// The address books the recipient page can pick from. The program's own address book and the
// desktop's address book are separate parts of the program; each fills its hook when it exists.
#pragma once
#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace panes {

// Shows a picking dialog over `parent` and returns the picked addresses (empty when the user
// picked nothing or cancelled).
using AddressPicker = std::function<std::vector<std::string>(QWidget* parent)>;

inline constexpr const char* kPickerMissingText = "此功能尚未提供：";
inline constexpr const char* kOwnAddressBookName = "个人通讯簿";
inline constexpr const char* kSystemAddressBookName = "Outlook Express 通讯簿";

// "个人通讯簿": the program's contacts-and-groups window in picking mode.
void SetOwnAddressBookPicker(AddressPicker picker);
const AddressPicker& OwnAddressBookPicker();
// "Outlook Express 通讯簿": the desktop's address book.
void SetSystemAddressBookPicker(AddressPicker picker);
const AddressPicker& SystemAddressBookPicker();

}  // namespace panes
