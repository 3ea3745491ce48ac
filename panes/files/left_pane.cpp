/*
 * Builds the left pane: a header with the place box, up button and decrypt-box button, and a
 * splitter holding a folders-only file system tree next to the file list. The list drives the
 * rest: each folder change rebuilds the place box, stores the folder in the app context's LeftPath
 * and moves the tree to it. The tree, place box, up button and decrypt-box button all lead back to
 * list_->ShowFolder. following_ stops the tree's own selection move from listing the folder a
 * second time. Drops and menu entries forward to the given actions and do nothing while none are
 * set.
 */
#include "panes/files/left_pane.h"

#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "commands/actions.h"
#include "panes/files/app_context.h"
#include "panes/files/dir_list_ctrl.h"
#include "panes/files/dir_list_rules.h"
#include "panes/files/driver_combo.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "store/config_store.h"

namespace panes {

CLeftDlgNew::CLeftDlgNew(QWidget* parent) : QWidget(parent) {
    setObjectName("leftHeader");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    auto* picture = new QLabel;
    picture->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(20, 20));
    layout->addWidget(picture);
    auto* column = new QVBoxLayout;
    column->addWidget(new QLabel(QStringLiteral("请选择要加密的文件或文件夹")));
    auto* row = new QHBoxLayout;
    placeBox_ = new CDriverCombo;
    placeBox_->setObjectName("leftPlaceBox");
    row->addWidget(placeBox_, 1);
    up_ = new QToolButton;
    up_->setObjectName("leftUp");
    up_->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
    up_->setToolTip(QStringLiteral("向上"));
    row->addWidget(up_);
    decryptBox_ = new QPushButton(QStringLiteral("转到解密箱"));
    decryptBox_->setObjectName("goDecryptBox");
    row->addWidget(decryptBox_);
    column->addLayout(row);
    layout->addLayout(column, 1);
}

CLeftPane::CLeftPane(QWidget* parent) : gui::PaneWidget(parent) {
    setObjectName("leftPane");
    // The main window may be made small; the pane's parts then shrink rather than refuse.
    setMinimumSize(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    header_ = new CLeftDlgNew;
    layout->addWidget(header_);

    store::ConfigStore config;
    config.LoadConfig();
    splitter_ = new QSplitter(Qt::Horizontal);
    splitter_->setHandleWidth(6);
    tree_ = new QTreeView;
    tree_->setObjectName("leftTree");
    treeModel_ = new QFileSystemModel(this);
    treeModel_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden);
    treeModel_->setRootPath(QStringLiteral("/"));
    tree_->setModel(treeModel_);
    // Only the name column stays; size, type and date columns are hidden.
    for (int column = 1; column < treeModel_->columnCount(); ++column)
        tree_->hideColumn(column);
    tree_->setHeaderHidden(true);
    // Rooting at the parent of "/" shows "/" itself as the top node, not just its children.
    tree_->setRootIndex(treeModel_->index(QStringLiteral("/")).parent());
    list_ = new CDirListCtrl(kRoleLeft);
    list_->setObjectName("leftList");
    list_->SetShowArrows(true);
    splitter_->addWidget(tree_);
    splitter_->addWidget(list_);
    // A stored width of 0 would collapse one side; each side gets at least one pixel.
    splitter_->setSizes(
        {std::max(config.TreeOfLeftViewWidth, 1), std::max(config.ListOfLeftViewWidth, 1)});
    layout->addWidget(splitter_, 1);

    AppContext& context = TheAppContext();
    // The place box, the context's LeftPath and the tree are updated in that order on each folder
    // change.
    list_->onFolderChanged = [this] {
        header_->placeBox()->InitCombox(list_->CurrentFolder());
        TheAppContext().LeftPath = list_->CurrentFolder();
        FollowInTree(list_->CurrentFolder());
    };
    list_->onContextMenu = [this](const QPoint& at) { ShowContextMenu(at); };
    list_->acceptsDrop = [this](const DropInfo& drop) { return AcceptsDrop(drop); };
    list_->onDrop = [this](const DropInfo& drop) { Dropped(drop); };
    header_->placeBox()->onChosen = [this](const std::string& folder) {
        list_->ShowFolder(folder);
    };
    connect(header_->upButton(), &QToolButton::clicked, this, [this] { list_->GoUp(); });
    connect(header_->decryptBoxButton(), &QPushButton::clicked, this, [this] { GoToDecryptBox(); });
    // By mouse or keyboard.
    connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& index) { TreeNodeChosen(index); });

    // The first folder is the context's LeftPath, or the program folder when none is stored; it is
    // shown only after every callback is assigned.
    const std::string start =
        context.LeftPath.empty() ? platform::ProgramFolder() : context.LeftPath;
    list_->ShowFolder(start);
}

CLeftPane::~CLeftPane() = default;

void CLeftPane::SetActions(commands::Actions* actions) {
    actions_ = actions;
    list_->SetActions(actions);
}

void CLeftPane::SetFolder(const std::string& folder) {
    if (!folder.empty())
        list_->ShowFolder(folder);
}

std::string CLeftPane::Folder() const {
    // Empty when nothing is listed; otherwise without the trailing "/", as the pane interface
    // expects.
    return list_->CurrentFolder().empty() ? std::string()
                                          : WithoutTrailingSlash(list_->CurrentFolder());
}

void CLeftPane::Reload() {
    if (!list_->CurrentFolder().empty())
        list_->ShowFolder(list_->CurrentFolder());
}

std::optional<QSize> CLeftPane::TreeSize() const {
    return tree_->size();
}

std::optional<QSize> CLeftPane::ListSize() const {
    return list_->size();
}

void CLeftPane::GoToDecryptBox() {
    // The settings are read again on each click, so a newly set DecryptDir takes effect at once.
    store::ConfigStore config;
    config.LoadConfig();
    if (platform::IsFolder(config.DecryptDir))
        list_->ShowFolder(config.DecryptDir);
    else
        platform::ShowMessageBox(kDecryptBoxMissingText);
}

void CLeftPane::FollowInTree(const std::string& folder) {
    const QModelIndex index =
        treeModel_->index(QString::fromStdString(WithoutTrailingSlash(folder)));
    // For a path the model cannot resolve, the tree is left as it is.
    if (!index.isValid())
        return;
    // The folder's node becomes the current one without listing the folder again.
    following_ = true;
    // Every ancestor from the direct parent up to the top is expanded, so the node is visible.
    for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent())
        tree_->expand(parent);
    // This emits currentChanged; TreeNodeChosen sees following_ and lists nothing.
    tree_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    tree_->scrollTo(index);
    following_ = false;
}

void CLeftPane::TreeNodeChosen(const QModelIndex& index) {
    if (following_)
        return;
    const QString path = treeModel_->filePath(index);
    // A node's folder can be gone by the time it is chosen, so it is checked before listing.
    if (!path.isEmpty() && platform::IsFolder(path.toStdString()))
        list_->ShowFolder(path.toStdString());
}

void CLeftPane::EncryptSelection(bool toSelf) {
    if (actions_ != nullptr)
        actions_->EncryptSelection(toSelf ? commands::Readers::Self : commands::Readers::Chosen);
}

void CLeftPane::EncryptToOthersByMenu() {
    if (actions_ != nullptr)
        actions_->LeftMenuEncrypt();
}

bool CLeftPane::AcceptsDrop(const DropInfo& drop) const {
    // Rows of a right-pane list are decrypted here; the own rows and outside files are not taken.
    return drop.source == "right";
}

void CLeftPane::Dropped(const DropInfo& drop) {
    if (drop.source == "right" && actions_ != nullptr)
        actions_->DecryptSelection();
}

QMenu* CLeftPane::BuildContextMenu() {
    auto* menu = new QMenu(this);
    menu->setObjectName("leftMenu");
    // The menu is built fresh for each popup, so its label follows the current mode, and it
    // deletes itself when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    list_->AddListActions(menu);
    menu->addSeparator();
    const bool ftp = TheAppContext().RightPaneMode == commands::RightPaneMode::Ftp;
    QAction* encrypt = menu->addAction(ftp ? QStringLiteral("上传") : QStringLiteral("文件加密->"));
    connect(encrypt, &QAction::triggered, this, [this] { EncryptToOthersByMenu(); });
    return menu;
}

void CLeftPane::ShowContextMenu(const QPoint& globalPos) {
    BuildContextMenu()->popup(globalPos);
}

}  // namespace panes
