/*
 * Builds the prompts used outside tests: Qt file dialogs that start in the user's home folder, and
 * the real Thunderbird reader.
 */
#include "addressbook/ui/book_prompts.h"

#include <QDir>
#include <QFileDialog>

namespace bookui {

BookPrompts DefaultBookPrompts() {
    BookPrompts prompts;
    prompts.openFile = [](QWidget* parent, const QString& title, const QString& filter) {
        // getOpenFileName gives an empty string on cancel, which callers read as the "" for
        // cancelled.
        return QFileDialog::getOpenFileName(parent, title, QDir::homePath(), filter).toStdString();
    };
    prompts.saveFile = [](QWidget* parent, const QString& title, const QString& filter,
                          const QString& suffix) {
        // A QFileDialog object is used here so that setDefaultSuffix can add `suffix` to a typed
        // name that lacks one.
        QFileDialog dialog(parent, title, QDir::homePath(), filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(suffix);
        // Cancelling and accepting with no file selected both give "".
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::string();
        return dialog.selectedFiles().constFirst().toStdString();
    };
    prompts.thunderbirdBooks = [] { return addressbook::ReadThunderbirdBooks(); };
    return prompts;
}

}  // namespace bookui
