#pragma once
#include <QDialog>
#include <vector>

#include "addressbook/thunderbird_choices.h"

class QLineEdit;
class QTreeWidget;

namespace bookui {

// The contacts and mailing lists found in Thunderbird's address books, each with a check box and
// the address book it comes from; a filter field narrows the rows. OK returns the checked ones.
class CThunderbirdPickerDlg : public QDialog {
  public:
    CThunderbirdPickerDlg(QWidget* parent, const QString& caption,
                          std::vector<addressbook::ThunderbirdChoice> choices);

    std::vector<addressbook::ThunderbirdChoice> Checked() const;
    QTreeWidget* rows() const { return rows_; }
    QLineEdit* filter() const { return filter_; }

  private:
    void ApplyFilter(const QString& text);

    std::vector<addressbook::ThunderbirdChoice> choices_;
    QTreeWidget* rows_ = nullptr;
    QLineEdit* filter_ = nullptr;
};

}  // namespace bookui
