#pragma once
#include <QDialog>
#include <optional>
#include <string>
#include <vector>

#include "addressbook/book_session.h"
#include "addressbook/ui/book_prompts.h"
#include "addressbook/ui/entry_dlg.h"

class QLabel;
class QMenu;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace bookui {

// The window's command numbers: buttons and menu items with the same meaning share one.
enum BookCommand {
    kCmdNewGroup = 32964,
    kCmdRenameGroup = 32963,
    kCmdDeleteGroup = 32962,
    kCmdNewContact = 32961,
    kCmdEditContact = 32960,
    kCmdDeleteContacts = 32959,
    kCmdImportCsv = 33040,
    kCmdExportCsv = 33041,
    kCmdImportVCard = 32968,
    kCmdExportVCard = 33042,
    kCmdImportThunderbird = 32969,
};

// "联系人记录": the groups of the address book in a tree under "本地", the contacts of the
// selected group in a list, and the commands that change them, import into the selected group
// and export it. Changes stay in the window's session until "保存" (or Yes to the question when
// the window closes without saving).
//
// In picker mode (for the recipient dialog) the editing buttons give way to "选择" and "取消":
// "选择" adds the selected contacts' addresses, or else the selected group's token, to the
// target list, each unless an entry equal to it (letter case ignored) is there.
class CLinkManInfo : public QDialog {
  public:
    explicit CLinkManInfo(QWidget* parent, BookPrompts prompts = DefaultBookPrompts());
    CLinkManInfo(QWidget* parent, std::vector<std::string>& pickTarget,
                 BookPrompts prompts = DefaultBookPrompts());

    bool pickerMode() const { return pickTarget_ != nullptr; }
    addressbook::BookSession& session() { return session_; }
    QTreeWidget* tree() const { return tree_; }
    QTreeWidget* list() const { return list_; }
    QLabel* groupLabel() const { return groupLabel_; }
    QMenu* treeMenu() const { return treeMenu_; }
    QMenu* listMenu() const { return listMenu_; }
    QMenu* transferMenu() const { return transferMenu_; }

    // Runs the command of a button or menu item.
    void ExecuteCommand(int number);
    // The selected group; nullopt when the root is selected.
    std::optional<std::string> SelectedGroup() const;
    // Selects the group's tree item (the root for nullopt).
    void SelectGroup(const std::optional<std::string>& group);

    // "保存": writes the address book and closes; a failure is said and the window stays.
    void SaveAndClose();
    // "选择" of picker mode.
    void Pick();
    // The close box, "取消" and Escape: asks whether to save changes first.
    void reject() override;

  private:
    void Build();
    void FillTree(const std::optional<std::string>& select);
    void ShowSelectedGroup();
    bool RunEntry(EntryMode mode, EntryCheck check, const QString& first = {},
                  const QString& second = {});
    std::vector<std::string> SelectedAddresses() const;

    void NewGroup();
    void RenameGroup();
    void DeleteGroup();
    void NewContact();
    void EditContact();
    void DeleteContacts();
    void Import(int number);
    void Export(int number);
    void ImportThunderbird();
    bool SaveChanges();

    addressbook::BookSession session_;
    BookPrompts prompts_;
    std::vector<std::string>* pickTarget_ = nullptr;
    QTreeWidget* tree_ = nullptr;
    QTreeWidgetItem* root_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QLabel* groupLabel_ = nullptr;
    QMenu* treeMenu_ = nullptr;
    QMenu* listMenu_ = nullptr;
    QMenu* transferMenu_ = nullptr;
};

}  // namespace bookui
