// The ways into the address-book windows from the rest of the program.
#pragma once
#include <string>
#include <vector>

class QWidget;

namespace bookui {

// The main window's address-book command: "联系人记录" for editing, modal.
void ShowAddressBook(QWidget* parent);

// "个人通讯簿" of the recipient dialog: the window in picker mode; the entries picked (addresses
// or group tokens), empty when the user cancelled.
std::vector<std::string> PickFromAddressBook(QWidget* parent);

// "Thunderbird 通讯簿" of the recipient dialog: the Thunderbird picker; the checked contacts'
// addresses and the checked mailing lists' members, empty when cancelled or nothing was found
// (which is said).
std::vector<std::string> PickFromThunderbird(QWidget* parent);

}  // namespace bookui
