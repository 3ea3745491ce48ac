/*
 * Builds and runs the address-book window, a group tree beside a contact list, both read from an
 * addressbook::BookSession that is opened when the window is built and changes in memory until it
 * is saved. The window has two layouts: editing, where the buttons and context menus route
 * numbered commands through ExecuteCommand, and picking, where Pick turns the selection into
 * entries added to the caller's vector. Tree items and list rows keep their group name or address
 * in kNameRole, so lookups do not depend on the text shown. The ways out check the session's
 * Modified flag and may save first.
 */
#include "addressbook/ui/link_man_info.h"

#include <QCursor>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "addressbook/book_texts.h"
#include "addressbook/book_transfer.h"
#include "addressbook/thunderbird_choices.h"
#include "addressbook/ui/import_dlg.h"
#include "addressbook/ui/thunderbird_picker_dlg.h"
#include "platform/message_box.h"

namespace bookui {
namespace {

constexpr int kWindowWidth = 437;
constexpr int kWindowHeight = 406;
// A user role keeps the stored name apart from the display text, which Qt reads from its own role.
constexpr int kNameRole = Qt::UserRole;  // group name of a tree item, address of a list row

struct ButtonSpec {
    const char* text;
    const char* name;
    int command;  // 0: no menu twin
};

// The editing buttons, in their order.
enum ButtonCommand { kCmdTransferMenu = 1, kCmdSave = 2 };
// kCmdTransferMenu and kCmdSave are handled inside the button handler in Build; every other entry
// uses the same number as its menu twin, so both run the same method.
constexpr ButtonSpec kEditButtons[] = {
    {"新建组", "button1235", kCmdNewGroup},        {"编辑组", "button1150", kCmdRenameGroup},
    {"删除组", "button1151", kCmdDeleteGroup},     {"新建联系人", "button1152", kCmdNewContact},
    {"编辑联系人", "button1153", kCmdEditContact}, {"删除联系人", "button1154", kCmdDeleteContacts},
    {"导入/导出", "button1155", kCmdTransferMenu}, {"保存", "button1256", kCmdSave},
};

struct MenuSpec {
    const char* text;
    int command;
};

constexpr MenuSpec kTreeMenu[] = {
    {"新建组", kCmdNewGroup}, {"重命名组", kCmdRenameGroup}, {"删除组", kCmdDeleteGroup}};
constexpr MenuSpec kListMenu[] = {{"新建联系人", kCmdNewContact},
                                  {"编辑联系人", kCmdEditContact},
                                  {"删除联系人", kCmdDeleteContacts}};
constexpr MenuSpec kTransferMenu[] = {
    {"从CSV文件导入", kCmdImportCsv},
    {"导出到CSV文件", kCmdExportCsv},
    {"从vCard文件导入", kCmdImportVCard},
    {"导出到vCard文件", kCmdExportVCard},
    {"从Thunderbird通讯簿导入", kCmdImportThunderbird},
};

QPushButton* MakeButton(const char* text, const char* name) {
    auto* button = new QPushButton(QString::fromUtf8(text));
    button->setObjectName(QString::fromUtf8(name));
    button->setAutoDefault(false);
    return button;
}

// Each action carries its command both as data and in its object name, "menu" followed by the
// number. Triggering it calls ExecuteCommand on the window. Because the menu is parented to the
// window, it lives as long as the window does.
template <size_t N>
QMenu* MakeMenu(QWidget* parent, const char* name, const MenuSpec (&items)[N],
                CLinkManInfo* window) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QString::fromUtf8(name));
    for (const MenuSpec& item : items) {
        QAction* action = menu->addAction(QString::fromUtf8(item.text));
        action->setObjectName(QStringLiteral("menu%1").arg(item.command));
        action->setData(item.command);
        QObject::connect(action, &QAction::triggered, window,
                         [window, command = item.command] { window->ExecuteCommand(command); });
    }
    return menu;
}

// An empty text means there is nothing to say, so callers can pass outcome messages straight
// through.
void Say(const std::string& text) {
    if (!text.empty())
        platform::ShowMessageBox(text);
}

}  // namespace

// pickTarget_ stays unset here; Pick writes through that pointer, which only the other constructor
// sets.
CLinkManInfo::CLinkManInfo(QWidget* parent, BookPrompts prompts)
    : QDialog(parent), prompts_(std::move(prompts)) {
    Build();
}

// The caller's vector must outlive the window, because Pick adds the chosen entries to it through
// the stored pointer.
CLinkManInfo::CLinkManInfo(QWidget* parent, std::vector<std::string>& pickTarget,
                           BookPrompts prompts)
    : QDialog(parent), prompts_(std::move(prompts)), pickTarget_(&pickTarget) {
    Build();
}

void CLinkManInfo::Build() {
    setObjectName("dialog253");
    setWindowTitle(QString::fromUtf8(addressbook::kWindowCaption));
    // The session is opened before any widget is filled, because FillTree at the end of this
    // method reads its group names.
    session_.Open();

    tree_ = new QTreeWidget;
    tree_->setObjectName("tree1222");
    tree_->setHeaderHidden(true);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_ = new QTreeWidget;
    list_->setObjectName("list1145");
    list_->setRootIsDecorated(false);
    list_->setHeaderLabels({QStringLiteral("名称"), QStringLiteral("电子邮件")});
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->header()->setStretchLastSection(true);
    list_->setColumnWidth(0, 110);
    groupLabel_ = new QLabel;
    groupLabel_->setObjectName("static1241");

    treeMenu_ = MakeMenu(this, "treeMenu", kTreeMenu, this);
    listMenu_ = MakeMenu(this, "listMenu", kListMenu, this);
    transferMenu_ = MakeMenu(this, "transferMenu", kTransferMenu, this);

    auto* right = new QVBoxLayout;
    right->addWidget(groupLabel_);
    right->addWidget(list_, 1);
    auto* lists = new QHBoxLayout;
    lists->addWidget(tree_, 2);
    lists->addLayout(right, 3);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(lists, 1);
    if (pickerMode()) {
        auto* pick = MakeButton("选择", "buttonPick");
        pick->setDefault(true);
        auto* cancel = MakeButton("取消", "buttonCancel");
        auto* row = new QHBoxLayout;
        row->addStretch();
        row->addWidget(pick);
        row->addWidget(cancel);
        row->addStretch();
        layout->addLayout(row);
        connect(pick, &QPushButton::clicked, this, [this] { Pick(); });
        connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    } else {
        // There are eight buttons, four to a row: index / 4 gives the row and index % 4 the
        // column. For example, index 5 (删除联系人) lands at row 1, column 1.
        auto* grid = new QGridLayout;
        int index = 0;
        for (const ButtonSpec& spec : kEditButtons) {
            QPushButton* button = MakeButton(spec.text, spec.name);
            grid->addWidget(button, index / 4, index % 4);
            ++index;
            const int command = spec.command;
            // The transfer button pops up its menu at the cursor instead of running a command, and
            // 保存 saves and then closes.
            connect(button, &QPushButton::clicked, this, [this, command] {
                if (command == kCmdTransferMenu)
                    transferMenu_->popup(QCursor::pos());
                else if (command == kCmdSave)
                    SaveAndClose();
                else
                    ExecuteCommand(command);
            });
        }
        layout->addLayout(grid);
    }

    connect(tree_, &QTreeWidget::currentItemChanged, this, [this] { ShowSelectedGroup(); });
    // Right-clicking an item makes it current first, so the menu's rename or delete acts on the
    // clicked group; right-clicking empty space keeps the current group.
    connect(tree_, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (QTreeWidgetItem* item = tree_->itemAt(at))
            tree_->setCurrentItem(item);
        treeMenu_->popup(tree_->viewport()->mapToGlobal(at));
    });
    connect(list_, &QTreeWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { listMenu_->popup(list_->viewport()->mapToGlobal(at)); });
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (pickerMode())
            Pick();
        else
            EditContact();
    });

    // The window starts with the root selected, so the list shows the no-group text until a group
    // is chosen.
    FillTree(std::nullopt);
    resize(kWindowWidth, kWindowHeight);
}

// Rebuilds the tree from the session's group names and selects `select` if it is present,
// otherwise the root. For example, after a rename FillTree("Work") makes Work current and lists
// its contacts, while a name the session lacks falls back to the root.
void CLinkManInfo::FillTree(const std::optional<std::string>& select) {
    // Blocking signals keeps clear() and the rebuild from firing currentItemChanged on a
    // half-built tree, so ShowSelectedGroup is called once, explicitly, at the end.
    const QSignalBlocker blocker(tree_);
    tree_->clear();
    root_ = new QTreeWidgetItem(tree_, {QString::fromUtf8(addressbook::kRootItemText)});
    QTreeWidgetItem* current = root_;
    for (const std::string& name : session_.GroupNames()) {
        auto* item = new QTreeWidgetItem(root_, {QString::fromStdString(name)});
        item->setData(0, kNameRole, QString::fromStdString(name));
        // If names repeat, the later item wins, because the loop does not stop at the first match.
        if (select && *select == name)
            current = item;
    }
    root_->setExpanded(true);
    tree_->setCurrentItem(current);
    current->setSelected(true);
    ShowSelectedGroup();
}

// The root stands for no group, so both the root and an empty tree give nullopt.
std::optional<std::string> CLinkManInfo::SelectedGroup() const {
    const QTreeWidgetItem* item = tree_->currentItem();
    if (!item || item == root_)
        return std::nullopt;
    return item->data(0, kNameRole).toString().toStdString();
}

// Falls back to the root when `group` is nullopt or not found. Signals are not blocked here, so
// changing the current item fires currentItemChanged, which refreshes the list.
void CLinkManInfo::SelectGroup(const std::optional<std::string>& group) {
    QTreeWidgetItem* target = root_;
    for (int child = 0; group && child < root_->childCount(); ++child) {
        if (root_->child(child)->data(0, kNameRole).toString().toStdString() == *group)
            target = root_->child(child);
    }
    tree_->setCurrentItem(target);
}

// The list is cleared first, so when no group is selected it stays empty under the no-group label.
void CLinkManInfo::ShowSelectedGroup() {
    list_->clear();
    const std::optional<std::string> group = SelectedGroup();
    if (!group) {
        groupLabel_->setText(QString::fromUtf8(addressbook::kNoGroupSelectedText));
        return;
    }
    groupLabel_->setText(QString::fromUtf8(addressbook::kGroupLabelPrefix) +
                         QString::fromStdString(*group));
    for (const store::Contact& contact : session_.GroupContacts(*group)) {
        auto* row = new QTreeWidgetItem(list_, {QString::fromStdString(contact.LinkManname),
                                                QString::fromStdString(contact.Accountname)});
        // SelectedAddresses reads the address back from this role.
        row->setData(0, kNameRole, QString::fromStdString(contact.Accountname));
    }
}

// Returns the addresses of the selected rows in list order; an empty vector means no row is
// selected.
std::vector<std::string> CLinkManInfo::SelectedAddresses() const {
    std::vector<std::string> addresses;
    for (int row = 0; row < list_->topLevelItemCount(); ++row) {
        const QTreeWidgetItem* item = list_->topLevelItem(row);
        if (item->isSelected())
            addresses.push_back(item->data(0, kNameRole).toString().toStdString());
    }
    return addresses;
}

// Returns true only when the dialog was accepted, which CEdtGroupLinkManDlg allows only after the
// check accepted and carried out the change.
bool CLinkManInfo::RunEntry(EntryMode mode, EntryCheck check, const QString& first,
                            const QString& second) {
    CEdtGroupLinkManDlg dialog(this, mode, std::move(check), first, second);
    return dialog.exec() == QDialog::Accepted;
}

// Each import or export pair shares one method, which tells the format from the number; numbers
// without a case do nothing.
void CLinkManInfo::ExecuteCommand(int number) {
    switch (number) {
        case kCmdNewGroup:
            NewGroup();
            break;
        case kCmdRenameGroup:
            RenameGroup();
            break;
        case kCmdDeleteGroup:
            DeleteGroup();
            break;
        case kCmdNewContact:
            NewContact();
            break;
        case kCmdEditContact:
            EditContact();
            break;
        case kCmdDeleteContacts:
            DeleteContacts();
            break;
        case kCmdImportCsv:
        case kCmdImportVCard:
            Import(number);
            break;
        case kCmdExportCsv:
        case kCmdExportVCard:
            Export(number);
            break;
        case kCmdImportThunderbird:
            ImportThunderbird();
            break;
        default:
            break;
    }
}

void CLinkManInfo::NewGroup() {
    const bool accepted = RunEntry(
        EntryMode::NewGroup,
        [&](const std::string& name, const std::string&) { return session_.NewGroup(name); });
    // The new group is not selected afterwards: FillTree keeps whichever group was current before,
    // or the root.
    if (accepted)
        FillTree(SelectedGroup());
}

void CLinkManInfo::RenameGroup() {
    const std::optional<std::string> group = SelectedGroup();
    if (!group)
        return;
    // The check records each name it is called with. Only an accepting call closes the dialog, so
    // once the dialog is accepted `renamed` holds the name that was applied, and FillTree selects
    // that group.
    std::string renamed;
    const bool accepted = RunEntry(
        EntryMode::EditGroup,
        [&](const std::string&, const std::string& newName) {
            renamed = newName;
            return session_.RenameGroup(*group, newName);
        },
        QString::fromStdString(*group));
    if (accepted)
        FillTree(renamed);
}

void CLinkManInfo::DeleteGroup() {
    const std::optional<std::string> group = SelectedGroup();
    if (!group)
        return;
    // Anything but OK leaves the group in place; after deletion the root is selected because the
    // group is gone.
    if (platform::ShowMessageBox(addressbook::kDeleteGroupQuestion, platform::MB_OKCANCEL) !=
        platform::IDOK)
        return;
    session_.DeleteGroup(*group);
    FillTree(std::nullopt);
}

void CLinkManInfo::NewContact() {
    const std::optional<std::string> group = SelectedGroup();
    if (!group)
        return;
    // Only the list needs redrawing, because the groups are unchanged.
    const bool accepted =
        RunEntry(EntryMode::NewContact, [&](const std::string& name, const std::string& address) {
            return session_.NewContact(*group, name, address);
        });
    if (accepted)
        ShowSelectedGroup();
}

void CLinkManInfo::EditContact() {
    const std::optional<std::string> group = SelectedGroup();
    const std::vector<std::string> selected = SelectedAddresses();
    // Editing needs exactly one selected row; with none or several, nothing happens.
    if (!group || selected.size() != 1)
        return;
    // Finds the full contact by its address within the group. The loop does not break, so the last
    // match is used; with no match the edit is abandoned.
    std::optional<store::Contact> old;
    for (const store::Contact& contact : session_.GroupContacts(*group)) {
        if (contact.Accountname == selected.front())
            old = contact;
    }
    if (!old)
        return;
    const bool accepted = RunEntry(
        EntryMode::EditContact,
        [&](const std::string& name, const std::string& address) {
            return session_.EditContact(*group, *old, name, address);
        },
        QString::fromStdString(old->LinkManname), QString::fromStdString(old->Accountname));
    if (accepted)
        ShowSelectedGroup();
}

void CLinkManInfo::DeleteContacts() {
    const std::optional<std::string> group = SelectedGroup();
    const std::vector<std::string> selected = SelectedAddresses();
    if (!group || selected.empty())
        return;
    if (platform::ShowMessageBox(addressbook::kDeleteContactsQuestion, platform::MB_OKCANCEL) !=
        platform::IDOK)
        return;
    // All selected addresses are removed from the current group in one call, after a single
    // confirmation.
    session_.DeleteContacts(*group, selected);
    ShowSelectedGroup();
}

void CLinkManInfo::Import(int number) {
    const std::optional<std::string> group = SelectedGroup();
    if (!group) {
        Say(addressbook::kImportNeedsGroupText);
        return;
    }
    // The import dialog gets this window's prompts, so a replaced openFile reaches it too; an
    // accepted import may have added contacts, so the list is redrawn.
    CImportExportDlg dialog(this, session_, *group,
                            number == kCmdImportCsv ? ImportKind::Csv : ImportKind::VCard,
                            prompts_);
    if (dialog.exec() == QDialog::Accepted)
        ShowSelectedGroup();
}

void CLinkManInfo::Export(int number) {
    const bool csv = number == kCmdExportCsv;
    // No selection becomes an empty name, which the empty-group check below catches.
    const std::string group = SelectedGroup().value_or(std::string());
    // Nothing to write: said before a file name is asked for.
    if (group.empty() || session_.GroupContacts(group).empty()) {
        Say(addressbook::kExportFailedText);
        return;
    }
    // The title, filter and default suffix follow the chosen format; an empty path means the save
    // prompt was cancelled, and nothing is said.
    const std::string path =
        prompts_.saveFile(this, QString::fromUtf8(csv ? "导出到CSV文件" : "导出到vCard文件"),
                          csv ? QStringLiteral("csv (*.csv)") : QStringLiteral("vCard (*.vcf)"),
                          csv ? QStringLiteral("csv") : QStringLiteral("vcf"));
    if (path.empty())
        return;
    const addressbook::TransferOutcome outcome =
        csv ? addressbook::ExportCsvFile(session_, path, group)
            : addressbook::ExportVCardFile(session_, path, group);
    // Whatever message the export returns is shown; an empty one shows nothing.
    Say(outcome.message);
}

void CLinkManInfo::ImportThunderbird() {
    const std::optional<std::string> group = SelectedGroup();
    if (!group) {
        Say(addressbook::kImportNeedsGroupText);
        return;
    }
    // The choices are built from whatever thunderbirdBooks returns, so tests can supply their own
    // books.
    std::vector<addressbook::ThunderbirdChoice> choices =
        addressbook::ThunderbirdChoices(prompts_.thunderbirdBooks());
    if (choices.empty()) {
        Say(addressbook::kNoThunderbirdBooksText);
        return;
    }
    CThunderbirdPickerDlg picker(this, QStringLiteral("从Thunderbird通讯簿导入"),
                                 std::move(choices));
    if (picker.exec() != QDialog::Accepted)
        return;
    // The checked items are imported into the current group, and the done message follows
    // unconditionally once the picker is accepted.
    addressbook::ImportThunderbirdChoices(session_, *group, picker.Checked());
    FillTree(group);  // mailing lists may have added groups
    Say(addressbook::kImportDoneText);
}

// Saving is skipped when nothing has changed. A failed save shows a message and returns false, so
// callers keep the window open.
bool CLinkManInfo::SaveChanges() {
    if (!session_.Modified() || session_.Save() == store::kStoreOk)
        return true;
    Say(addressbook::kSaveFailedText);
    return false;
}

void CLinkManInfo::SaveAndClose() {
    if (SaveChanges())
        QDialog::accept();
}

// PickEntries judges the selected rows and the selected group; a refusal is shown and the window
// stays open. Changes are saved before any entry is handed over, so a failed save leaves the
// caller's vector untouched and the window open.
void CLinkManInfo::Pick() {
    const addressbook::PickResult picked =
        addressbook::PickEntries(SelectedAddresses(), SelectedGroup());
    if (picked.refusal) {
        Say(*picked.refusal);
        return;
    }
    if (!SaveChanges())
        return;
    for (const std::string& entry : picked.entries)
        addressbook::AddPickedEntry(*pickTarget_, entry);
    QDialog::accept();
}

// Reached through 取消 and through Escape. With unsaved changes the user is asked: No closes without
// saving, and Yes closes only if the save succeeds. With no changes the window simply closes.
void CLinkManInfo::reject() {
    if (session_.Modified() &&
        platform::ShowMessageBox(addressbook::kCloseQuestion, platform::MB_YESNO) ==
            platform::IDYES &&
        !SaveChanges())
        return;
    QDialog::reject();
}

}  // namespace bookui
