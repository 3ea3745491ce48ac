/*
 * Builds the share bar that sits above the share list and drives connecting, disconnecting and
 * folder picking through it. The constructor lays out two sets of controls in one row, and
 * SetConnected shows one set or the other. The list's onConnected and onFolderChanged callbacks
 * and the path box's onChosen tie the bar and the list together, so the path box follows every
 * listing. ConnectShare only checks the typed path and hands it to the list. Connected runs when
 * the list reports success: it switches the layout and saves the path into the history that
 * CSharePathBox reads back each time its drop-down opens.
 */
#include "shares/ui/share_dir_dlg.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/conf_file.h"
#include "platform/message_box.h"
#include "shares/share_history.h"
#include "shares/share_texts.h"
#include "shares/ui/share_flod_list_ctrl.h"
#include "shares/ui/share_fold_combo.h"
#include "store/config_store.h"

namespace shares {
namespace {

// The mode box's entries, as every header of the right pane lists them.
constexpr const char* kModeNames[3] = {"本地加密", "FTP", "共享目录"};
// The mode box is always put back on this entry. Choosing any other entry is reported through
// onModeChosen instead of staying selected.
constexpr int kShareModeIndex = 2;

// Offers only smb and file folders. A local choice comes back as a plain path, a remote one as its
// URL text, and a cancel as an empty string.
QString PickWithDesktop(QWidget* parent) {
    const QUrl url = QFileDialog::getExistingDirectoryUrl(
        parent, QString::fromUtf8(kChooseShareFolderTitle), QUrl(), QFileDialog::ShowDirsOnly,
        {QStringLiteral("smb"), QStringLiteral("file")});
    if (url.isEmpty())
        return {};
    return url.isLocalFile() ? url.toLocalFile() : url.toString();
}

}  // namespace

CSharePathBox::CSharePathBox(QWidget* parent) : QComboBox(parent) {
    setObjectName("sharePathEntry");
    setEditable(true);
    // Pressing Enter never adds the typed text as an entry; the entries come only from
    // FillRunHistory.
    setInsertPolicy(QComboBox::NoInsert);
}

void CSharePathBox::FillRunHistory() {
    // clear() below also empties the edit text, so the typed text is kept here and put back at the
    // end.
    const QString typed = currentText();
    store::ConfigStore config;
    config.LoadConfig();
    clear();
    // The entries are the config's saved share paths combined with the paths taken from the
    // desktop's bookmarks file, in the order ShareHistory returns them.
    for (const std::string& path :
         ShareHistory(config.SharePaths, BookmarkSharePaths(platform::DesktopBookmarksFile())))
        addItem(QString::fromStdString(path));
    // With no entry selected, the edit line keeps the typed text instead of jumping to the first
    // history entry.
    setCurrentIndex(-1);
    setEditText(typed);
}

void CSharePathBox::showPopup() {
    // The history is rebuilt just before the popup opens, so paths saved or bookmarked since the
    // last opening are listed.
    FillRunHistory();
    QComboBox::showPopup();
}

CShareDirDlg::CShareDirDlg(CShareFlodListCtrl* list, QWidget* parent)
    : QWidget(parent), list_(list) {
    setObjectName("shareHeader");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    auto* left = new QVBoxLayout;
    only_ = new QCheckBox(QStringLiteral("只显示加密文件"));
    only_->setObjectName("shareOnlyEncrypted");
    left->addWidget(only_);
    mode_ = new QComboBox;
    mode_->setObjectName("shareModeBox");
    for (const char* name : kModeNames)
        mode_->addItem(QString::fromUtf8(name));
    // The bar starts on the share mode, the last of the three entries.
    mode_->setCurrentIndex(kShareModeIndex);
    left->addWidget(mode_);
    layout->addLayout(left);

    auto* right = new QVBoxLayout;
    notice_ = new QLabel(QString::fromUtf8(kShareNoticeDisconnected));
    notice_->setObjectName("shareNotice");
    right->addWidget(notice_);
    auto* row = new QHBoxLayout;
    entry_ = new CSharePathBox;
    pathBox_ = new CShareFoldCombo;
    connect_ = new QPushButton(QStringLiteral("连接"));
    connect_->setObjectName("shareConnect");
    browse_ = new QPushButton(QStringLiteral("选择"));
    browse_->setObjectName("shareBrowse");
    up_ = new QToolButton;
    up_->setObjectName("shareUp");
    up_->setText(QStringLiteral("上"));
    up_->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
    up_->setToolTip(QStringLiteral("向上"));
    disconnect_ = new QPushButton(QStringLiteral("断开"));
    disconnect_->setObjectName("shareDisconnect");
    row->addWidget(entry_, 1);
    row->addWidget(pathBox_, 1);
    row->addWidget(connect_);
    row->addWidget(up_);
    row->addWidget(browse_);
    row->addWidget(disconnect_);
    right->addLayout(row);
    layout->addLayout(right, 1);
    // The desktop dialog is the default picker; pickFolder can be replaced after construction.
    pickFolder = PickWithDesktop;

    connect(connect_, &QPushButton::clicked, this, [this] { ConnectShare(); });
    connect(entry_->lineEdit(), &QLineEdit::returnPressed, this, [this] { ConnectShare(); });
    connect(browse_, &QPushButton::clicked, this, [this] { BrowseShare(); });
    connect(disconnect_, &QPushButton::clicked, this, [this] { DisconnectShare(); });
    connect(up_, &QToolButton::clicked, this, [this] { list_->GoUp(); });
    // activated fires only on a user's choice, so the setCurrentIndex below does not run this
    // handler again. For example, choosing index 0 resets the box to 2 and then calls
    // onModeChosen(0).
    connect(mode_, &QComboBox::activated, this, [this](int index) {
        if (index == kShareModeIndex)
            return;
        mode_->setCurrentIndex(kShareModeIndex);
        if (onModeChosen)
            onModeChosen(index);
    });
    // The setting is saved before the list is told. SetOnlyEncrypted alone would wait for the next
    // listing, so Refresh lists the folder again at once.
    connect(only_, &QCheckBox::clicked, this, [this](bool checked) {
        store::ConfigStore config;
        config.LoadConfig();
        config.OnlyDisplayP7MFile = checked;
        config.SaveConfig();
        list_->SetOnlyEncrypted(checked);
        list_->Refresh();
        if (onOnlyEncrypted)
            onOnlyEncrypted(checked);
    });
    pathBox_->onChosen = [this](const SharePath& level) { list_->ShowFolder(level); };
    // The path box is updated after every successful listing, whether it came from a connect, "上",
    // a double click or the path box itself.
    list_->onFolderChanged = [this] { pathBox_->SetPath(list_->current()); };
    list_->onConnected = [this](const SharePath& typed) { Connected(typed); };
    // Every widget exists by now, so the disconnected layout and its notice can be applied.
    SetConnected(false);
}

void CShareDirDlg::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Each show puts the mode box back on the share mode and reloads the stored filter, so the
    // checkbox and the list agree with the config.
    mode_->setCurrentIndex(kShareModeIndex);
    store::ConfigStore config;
    config.LoadConfig();
    only_->setChecked(config.OnlyDisplayP7MFile);
    list_->SetOnlyEncrypted(config.OnlyDisplayP7MFile);
}

// The two control sets are exclusive: the path entry, "连接" and "选择" versus the path box, "上" and
// "断开".
void CShareDirDlg::SetConnected(bool connected) {
    connected_ = connected;
    entry_->setVisible(!connected);
    connect_->setVisible(!connected);
    browse_->setVisible(!connected);
    pathBox_->setVisible(connected);
    up_->setVisible(connected);
    disconnect_->setVisible(connected);
    notice_->setText(
        QString::fromUtf8(connected ? kShareNoticeConnected : kShareNoticeDisconnected));
}

void CShareDirDlg::ConnectShare() {
    const std::string typed = entry_->currentText().trimmed().toStdString();
    // The text is parsed only when it looks like a share path. Either check failing gives nullopt,
    // and the text is refused.
    const auto path = LooksLikeSharePath(typed) ? ParseSharePath(typed) : std::nullopt;
    if (!path) {
        platform::ShowMessageBox(kBadSharePathText);
        entry_->setFocus();
        return;
    }
    // Connecting finishes later on the list's worker; success comes back through onConnected to
    // Connected.
    list_->Connect(*path);
}

void CShareDirDlg::Connected(const SharePath& typed) {
    SetConnected(true);
    pathBox_->SetPath(typed);
    // The path as typed goes first into the drop-down's history.
    store::ConfigStore config;
    config.LoadConfig();
    const std::string text = entry_->currentText().trimmed().toStdString();
    const auto entered = ParseSharePath(text);
    // If the entry's text still parses to the connected path, it is saved in the user's own
    // spelling; otherwise the path's UNC form is saved. RememberSharePath keeps at most
    // kMaxSharePaths entries.
    RememberSharePath(config.SharePaths, entered && *entered == typed ? text : typed.Unc(),
                      store::kMaxSharePaths);
    config.SaveConfig();
}

void CShareDirDlg::DisconnectShare() {
    // The list drops answers still on their way, then the bar returns to the entry layout.
    list_->Disconnect();
    SetConnected(false);
}

void CShareDirDlg::BrowseShare() {
    // With no picker set, the chosen text is empty and the choice is refused below.
    const QString chosen = pickFolder ? pickFolder(this) : QString();
    const auto share = ShareFromChosenFolder(chosen.toStdString());
    // An empty choice, or a folder ShareFromChosenFolder cannot turn into a share, shows the
    // bad-folder message and leaves the entry as it was.
    if (chosen.isEmpty() || !share) {
        platform::ShowMessageBox(kBadShareFolderText);
        return;
    }
    // Only fills the entry; connecting still waits for "连接" or Enter.
    entry_->setEditText(QString::fromStdString(*share));
}

}  // namespace shares
