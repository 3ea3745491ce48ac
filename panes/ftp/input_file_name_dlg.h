#pragma once
#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;

namespace panes {

inline constexpr const char* kInputNameCaption = "输入新名称";
inline constexpr const char* kNewFolderName = "新建目录";

// The small name-entry dialog "输入新名称": the old name (read-only, "原名称:") and the new one
// ("新名称:"). Preset with the new name "新建目录" it asks for a new folder's name: the old-name
// row is hidden and the new-name row moves up. On opening the new-name field has the focus with
// all its text selected.
class CInputFileNameDlg : public QDialog {
  public:
    CInputFileNameDlg(const QString& oldName, const QString& newName, QWidget* parent = nullptr);

    // The name entered (valid after OK).
    QString NewName() const { return newName_; }
    bool IsNewFolderForm() const { return newFolderForm_; }
    QLineEdit* oldField() const { return oldEdit_; }
    QLineEdit* newField() const { return newEdit_; }
    QLabel* oldLabel() const { return oldLabel_; }
    QLabel* newLabel() const { return newLabel_; }

    void accept() override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QLabel* oldLabel_;
    QLineEdit* oldEdit_;
    QLabel* newLabel_;
    QLineEdit* newEdit_;
    QString newName_;
    bool newFolderForm_;
};

}  // namespace panes
