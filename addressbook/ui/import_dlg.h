#pragma once
#include <QDialog>
#include <string>

#include "addressbook/book_session.h"
#include "addressbook/ui/book_prompts.h"

class QLineEdit;
class QRadioButton;

namespace bookui {

// The file kinds the import dialog reads.
enum class ImportKind { Csv, VCard };

// "导入": a file chosen with "预览", the duplicate options, "开始导入". The contacts go into
// `group` of the window's session; a refusal keeps the dialog open, "导入完成" closes it.
class CImportExportDlg : public QDialog {
  public:
    CImportExportDlg(QWidget* parent, addressbook::BookSession& session, std::string group,
                     ImportKind kind, BookPrompts prompts = DefaultBookPrompts());

    QLineEdit* pathEdit() const { return path_; }
    // "预览": asks for the file and shows its path.
    void Browse();
    // "开始导入".
    void StartImport();

  private:
    addressbook::BookSession& session_;
    std::string group_;
    ImportKind kind_;
    BookPrompts prompts_;
    QLineEdit* path_ = nullptr;
    QRadioButton* skipDuplicates_ = nullptr;
    QRadioButton* replaceDuplicates_ = nullptr;
};

}  // namespace bookui
