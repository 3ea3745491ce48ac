#pragma once
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "addressbook/thunderbird_book.h"

class QWidget;

namespace bookui {

// Where the address-book windows get file names and other programs' address books; tests
// replace them.
struct BookPrompts {
    // A file to read ("" = cancelled).
    std::function<std::string(QWidget* parent, const QString& title, const QString& filter)>
        openFile;
    // A file to write in an existing folder, `suffix` added when the name has none
    // ("" = cancelled).
    std::function<std::string(QWidget* parent, const QString& title, const QString& filter,
                              const QString& suffix)>
        saveFile;
    // The Thunderbird address books of this user.
    std::function<std::vector<addressbook::ThunderbirdBook>()> thunderbirdBooks;
};

BookPrompts DefaultBookPrompts();

}  // namespace bookui
