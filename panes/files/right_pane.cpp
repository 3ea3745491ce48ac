/*
 * Builds the right pane as two QStackedWidgets kept index-aligned with RightPage: headers_ and
 * lists_ both hold the encryption-box page at 0, FTP at 1 and share at 2, and SwitchMode moves
 * both together. Each header carries its own mode box. Choosing another entry resets that box and
 * switches pages, while the pane records the mode in the shared AppContext that RefreshRight
 * reads. Folder changes of the local list feed the place box. Drags on any list end in AcceptsDrop
 * and Dropped, which forward to the commands::Actions given by SetActions, and SetModeParts can
 * later swap placeholder pages for real parts.
 */
#include "panes/files/right_pane.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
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
namespace {

// Fills a mode box from kModeNames in order, so an entry's index equals the RightPage value of its
// page; ModeChosen and SwitchMode rely on that match.
QComboBox* MakeModeBox(QWidget* parent) {
    auto* box = new QComboBox(parent);
    for (const char* name : kModeNames)
        box->addItem(QString::fromUtf8(name));
    return box;
}

// Takes drops on a mode's list that has no drop handling of its own: rows of the left list and
// files from the file manager go to the pane.
class ListDropFilter : public QObject {
  public:
    // The filter is a child of the viewport and is destroyed with it; drops are enabled on the
    // viewport because that widget receives the drag events.
    ListDropFilter(CRightPane* pane, QWidget* viewport) : QObject(viewport), pane_(pane) {
        viewport->setAcceptDrops(true);
        viewport->installEventFilter(this);
    }

    // Every drag-enter, drag-move and drop event is consumed (returns true), accepted or not, so
    // the view's own drag handling never sees them; all other events pass through.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::DragEnter && event->type() != QEvent::DragMove &&
            event->type() != QEvent::Drop)
            return false;
        auto* drag = static_cast<QDropEvent*>(event);
        const auto drop =
            ReadDrop(drag->mimeData(), drag->modifiers().testFlag(Qt::ControlModifier));
        // A payload ReadDrop cannot read, or one the pane refuses, is ignored, so the drag is not
        // accepted here.
        if (!drop || !pane_->AcceptsDrop(*drop)) {
            event->ignore();
            return true;
        }
        drag->acceptProposedAction();
        if (event->type() == QEvent::Drop) {
            // The handling is posted to the event loop with a copy of the drop, so it runs after
            // the drop event has returned.
            QTimer::singleShot(0, pane_, [pane = pane_, taken = *drop] { pane->Dropped(taken); });
        }
        return true;
    }

  private:
    CRightPane* pane_;
};

}  // namespace

// The left column holds the check box and mode box; the right column holds the prompt and the row
// with the place box, up button and box button, and takes the spare width (stretch 1).
CLocalDirDlg::CLocalDirDlg(QWidget* parent) : QWidget(parent) {
    setObjectName("localBoxHeader");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    auto* left = new QVBoxLayout;
    only_ = new QCheckBox(QString::fromUtf8(kOnlyEncryptedText));
    only_->setObjectName("onlyEncrypted");
    left->addWidget(only_);
    mode_ = MakeModeBox(this);
    mode_->setObjectName("localModeBox");
    left->addWidget(mode_);
    layout->addLayout(left);
    auto* right = new QVBoxLayout;
    right->addWidget(new QLabel(QStringLiteral("请选择要解密的文件或文件夹")));
    auto* row = new QHBoxLayout;
    placeBox_ = new CDriverCombo;
    placeBox_->setObjectName("rightPlaceBox");
    row->addWidget(placeBox_, 1);
    up_ = new QToolButton;
    up_->setObjectName("rightUp");
    up_->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
    up_->setToolTip(QStringLiteral("向上"));
    row->addWidget(up_);
    encryptBox_ = new QPushButton(QStringLiteral("转到加密箱"));
    encryptBox_->setObjectName("goEncryptBox");
    row->addWidget(encryptBox_);
    right->addLayout(row);
    layout->addLayout(right, 1);
}

// ownIndex preselects the entry of the page this header belongs to, e.g. 1 for the FTP header, so
// the box shows the current mode.
CModePlaceholderDlg::CModePlaceholderDlg(int ownIndex, const QString& note, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    mode_ = MakeModeBox(this);
    mode_->setCurrentIndex(ownIndex);
    layout->addWidget(mode_);
    layout->addWidget(new QLabel(note), 1);
}

CRightPane::CRightPane(QWidget* parent) : gui::PaneWidget(parent) {
    setObjectName("rightPane");
    // The main window may be made small; the pane's parts then shrink rather than refuse.
    setMinimumSize(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    headers_ = new QStackedWidget;
    lists_ = new QStackedWidget;
    layout->addWidget(headers_);
    layout->addWidget(lists_, 1);

    // Header order must match RightPage (local 0, FTP 1, share 2) because SwitchMode shows index
    // static_cast<int>(page).
    localHeader_ = new CLocalDirDlg;
    auto* ftpHeader = new CModePlaceholderDlg(1, QStringLiteral("FTP 服务器：此功能尚未提供"));
    auto* shareHeader = new CModePlaceholderDlg(2, QString());
    ftpHeader->setObjectName("ftpHeader");
    shareHeader->setObjectName("shareHeader");
    headers_->addWidget(localHeader_);
    headers_->addWidget(ftpHeader);
    headers_->addWidget(shareHeader);

    local_ = new CDirListCtrl(kRoleRight);
    local_->setObjectName("rightList");
    lists_->addWidget(local_);
    // Placeholder lists for FTP (6 columns) and share (4 columns) land at indexes 1 and 2; each
    // gets a drop filter so drops there reach the pane too.
    for (int columns : {6, 4}) {
        QTreeWidget* placeholder = MakePlaceholderList(columns);
        new ListDropFilter(this, placeholder->viewport());  // owned by the viewport
        lists_->addWidget(placeholder);
    }

    // Each box reports its own page so ModeChosen can ignore a re-choice of the current mode.
    connect(localHeader_->modeBox(), &QComboBox::activated, this, [this](int chosen) {
        ModeChosen(localHeader_->modeBox(), RightPage::EncryptionBox, chosen);
    });
    connect(ftpHeader->modeBox(), &QComboBox::activated, this, [this, ftpHeader](int chosen) {
        ModeChosen(ftpHeader->modeBox(), RightPage::Ftp, chosen);
    });
    connect(shareHeader->modeBox(), &QComboBox::activated, this, [this, shareHeader](int chosen) {
        ModeChosen(shareHeader->modeBox(), RightPage::Share, chosen);
    });
    connect(localHeader_->onlyEncrypted(), &QCheckBox::clicked, this,
            [this](bool checked) { OnlyEncryptedClicked(checked); });
    connect(localHeader_->upButton(), &QToolButton::clicked, this, [this] { local_->GoUp(); });
    connect(localHeader_->encryptBoxButton(), &QPushButton::clicked, this,
            [this] { GoToEncryptBox(); });
    localHeader_->placeBox()->onChosen = [this](const std::string& folder) {
        local_->ShowFolder(folder);
    };
    // In share mode the place box is left as it is when the local list changes folder; otherwise
    // it is rebuilt for the new folder.
    local_->onFolderChanged = [this] {
        if (TheAppContext().RightPaneMode != commands::RightPaneMode::Share)
            localHeader_->placeBox()->InitCombox(local_->CurrentFolder());
    };
    local_->onContextMenu = [this](const QPoint& at) { BuildContextMenu()->popup(at); };
    local_->acceptsDrop = [this](const DropInfo& drop) { return AcceptsDrop(drop); };
    local_->onDrop = [this](const DropInfo& drop) { Dropped(drop); };

    // Startup reads the stored filter and box folder; an empty stored folder falls back to "/".
    store::ConfigStore config;
    config.LoadConfig();
    local_->SetOnlyEncrypted(config.OnlyDisplayP7MFile);
    local_->ShowFolder(config.EncryptDir.empty() ? "/" : config.EncryptDir);
    SwitchMode(RightPage::EncryptionBox);
}

CRightPane::~CRightPane() = default;

void CRightPane::SetActions(commands::Actions* actions, const commands::SharePlace* share) {
    actions_ = actions;
    share_ = share;
    local_->SetActions(actions);
}

// columns must not exceed 6, the size of kNames; labels are taken from the front, so 4 columns
// give name, size, type and modification time.
QTreeWidget* CRightPane::MakePlaceholderList(int columns) {
    static const char* const kNames[6] = {"名称", "大小", "类型", "修改时间", "日期", "属性"};
    auto* list = new QTreeWidget;
    list->setRootIsDecorated(false);
    QStringList labels;
    for (int i = 0; i < columns; ++i)
        labels << QString::fromUtf8(kNames[i]);
    list->setHeaderLabels(labels);
    list->setColumnWidth(0, 160);
    return list;
}

// Only FTP and share pages can be replaced; any other value is ignored. A null part keeps the
// current one.
void CRightPane::SetModeParts(RightPage page, QWidget* header, QWidget* list) {
    if (page != RightPage::Ftp && page != RightPage::Share)
        return;
    const int index = static_cast<int>(page);
    if (header != nullptr) {
        QWidget* old = headers_->widget(index);
        // Inserting at index pushes the old widget to index + 1, so removing it leaves the new one
        // at index; removeWidget does not delete, hence deleteLater.
        headers_->insertWidget(index, header);
        headers_->removeWidget(old);
        old->deleteLater();
    }
    if (list != nullptr) {
        // Drops on the mode's list reach the pane as drops on its placeholder list do.
        auto* view = qobject_cast<QAbstractItemView*>(list);
        if (view == nullptr)
            view = list->findChild<QAbstractItemView*>();
        if (view != nullptr)
            new ListDropFilter(this, view->viewport());  // owned by the viewport
        QWidget* old = lists_->widget(index);
        lists_->insertWidget(index, list);
        lists_->removeWidget(old);
        old->deleteLater();
    }
}

QWidget* CRightPane::header(int index) const {
    return headers_->widget(index);
}

QWidget* CRightPane::list(int index) const {
    return lists_->widget(index);
}

int CRightPane::currentIndex() const {
    return lists_->currentIndex();
}

void CRightPane::SetFolder(const std::string& folder) {
    local_->ShowFolder(folder.empty() ? "/" : folder);
}

// An empty folder stays empty; otherwise the trailing "/" is removed, e.g. "/home/u/" becomes
// "/home/u".
std::string CRightPane::Folder() const {
    return local_->CurrentFolder().empty() ? std::string()
                                           : WithoutTrailingSlash(local_->CurrentFolder());
}

void CRightPane::SwitchMode(RightPage page) {
    AppContext& context = TheAppContext();
    // Any value other than Ftp or Share shows page 0, so an out-of-range choice still lands on the
    // encryption box.
    const bool ownList = page == RightPage::Ftp || page == RightPage::Share;
    const int shown = static_cast<int>(ownList ? page : RightPage::EncryptionBox);
    lists_->setCurrentIndex(shown);
    headers_->setCurrentIndex(shown);
    switch (page) {
        case RightPage::Ftp:
            context.RightPaneMode = commands::RightPaneMode::Ftp;
            if (refreshFtp)
                refreshFtp();
            break;
        case RightPage::Share:
            context.RightPaneMode = commands::RightPaneMode::Share;
            if (share_ != nullptr && share_->Connected() && !share_->AtRoot())
                RefreshRight();
            break;
        // EncryptionBox and out-of-range pages both set the local-box mode and resync the mode box
        // and check box from the stored configuration; only EncryptionBox lists the folder again.
        default: {
            context.RightPaneMode = commands::RightPaneMode::LocalBox;
            localHeader_->modeBox()->setCurrentIndex(static_cast<int>(RightPage::EncryptionBox));
            store::ConfigStore config;
            config.LoadConfig();
            localHeader_->onlyEncrypted()->setChecked(config.OnlyDisplayP7MFile);
            local_->SetOnlyEncrypted(config.OnlyDisplayP7MFile);  // as the box says
            if (page == RightPage::EncryptionBox && !local_->CurrentFolder().empty()) {
                local_->ShowFolder(local_->CurrentFolder());
                // A box folder removed meanwhile is reported rather than shown empty.
                if (checkEncryptBox)
                    checkEncryptBox(WithoutTrailingSlash(local_->CurrentFolder()));
            }
            break;
        }
    }
}

// chosen is the box index. Example: on the encryption-box header the user picks 1; the box goes
// back to 0 and SwitchMode(Ftp) shows page 1. Picking 0 there does nothing.
void CRightPane::ModeChosen(QComboBox* box, RightPage own, int chosen) {
    if (chosen == static_cast<int>(own))
        return;
    // The box shows its own mode again when its header comes back.
    box->setCurrentIndex(static_cast<int>(own));
    SwitchMode(static_cast<RightPage>(chosen));
}

void CRightPane::RefreshRight() {
    switch (TheAppContext().RightPaneMode) {
        case commands::RightPaneMode::Ftp:
            if (refreshFtp)
                refreshFtp();
            break;
        case commands::RightPaneMode::Share:
            if (refreshShare)
                refreshShare();
            break;
        // None is handled like the local box: the current folder, if any, is listed again.
        case commands::RightPaneMode::None:
        case commands::RightPaneMode::LocalBox:
            if (!local_->CurrentFolder().empty())
                local_->ShowFolder(local_->CurrentFolder());
            break;
    }
}

// The choice is saved first, so SwitchMode, which reads it back, keeps it; then the filter is
// applied and the current mode listed again.
void CRightPane::OnlyEncryptedClicked(bool checked) {
    store::ConfigStore config;
    config.LoadConfig();
    config.OnlyDisplayP7MFile = checked;
    config.SaveConfig();
    local_->SetOnlyEncrypted(checked);
    RefreshRight();
}

// An existing box folder is shown; a missing one goes to checkEncryptBox when set, else to a plain
// message, and is never shown.
void CRightPane::GoToEncryptBox() {
    store::ConfigStore config;
    config.LoadConfig();
    if (platform::IsFolder(config.EncryptDir))
        local_->ShowFolder(config.EncryptDir);
    else if (checkEncryptBox)
        checkEncryptBox(config.EncryptDir);
    else
        platform::ShowMessageBox(kEncryptBoxMissingText);
}

void CRightPane::DecryptOrDownload() {
    if (actions_ != nullptr)
        actions_->DecryptSelection();
}

void CRightPane::FilesDropped(const std::vector<std::string>& paths) {
    if (actions_ != nullptr)
        actions_->FilesDropped(paths);
}

// Example: source "left" is accepted and a file-manager drop is accepted; a drop from any other
// pane, such as this pane's own rows, is refused.
bool CRightPane::AcceptsDrop(const DropInfo& drop) const {
    // Rows from the left list, and files from the file manager; never the own rows.
    return drop.source == "left" || !drop.fromPane();
}

// Left rows go to the actions with the drop's ctrl flag, external files go through FilesDropped,
// and other sources do nothing; without actions nothing happens.
void CRightPane::Dropped(const DropInfo& drop) {
    if (drop.source == "left") {
        if (actions_ != nullptr)
            actions_->LeftRowsDropped(drop.ctrl);
        return;
    }
    if (!drop.fromPane())
        FilesDropped(drop.paths);
}

// WA_DeleteOnClose deletes each menu after it closes, so building a new one per request does not
// pile them up; the caller pops it up.
QMenu* CRightPane::BuildContextMenu() {
    auto* menu = new QMenu(this);
    menu->setObjectName("rightMenu");
    menu->setAttribute(Qt::WA_DeleteOnClose);
    local_->AddListActions(menu);
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("<-文件解密")), &QAction::triggered, this,
            [this] { DecryptOrDownload(); });
    return menu;
}

}  // namespace panes
