#pragma once
#include <QDialog>
#include <functional>
#include <string>

#include "addressbook/book_session.h"

class QLabel;
class QLineEdit;

namespace bookui {

// The four uses of the entry dialog.
enum class EntryMode {
    NewGroup = 0,     // "新建组": group name
    EditGroup = 1,    // "编辑组": old name (read-only), new name
    NewContact = 2,   // "新建联系人": name, address
    EditContact = 3,  // "编辑联系人": name, address, pre-filled
};

// Checks the two fields on OK and, when it accepts, carries the change out.
using EntryCheck =
    std::function<addressbook::EntryOutcome(const std::string& first, const std::string& second)>;

// The small dialog for a group name or a contact. A refusal is shown in a message box and keeps
// the dialog open with the focus on the offending field.
class CEdtGroupLinkManDlg : public QDialog {
  public:
    CEdtGroupLinkManDlg(QWidget* parent, EntryMode mode, EntryCheck check,
                        const QString& first = {}, const QString& second = {});

    EntryMode mode() const { return mode_; }
    QLabel* firstLabel() const { return firstLabel_; }
    QLabel* secondLabel() const { return secondLabel_; }
    QLineEdit* firstEdit() const { return firstEdit_; }
    QLineEdit* secondEdit() const { return secondEdit_; }

    void accept() override;

  private:
    EntryMode mode_;
    EntryCheck check_;
    QLabel* firstLabel_ = nullptr;
    QLabel* secondLabel_ = nullptr;
    QLineEdit* firstEdit_ = nullptr;
    QLineEdit* secondEdit_ = nullptr;
};

}  // namespace bookui
