/*
 * Builds a pane from a role title, a selectable line naming the current folder and a list of that
 * folder's entries. SetFolder stores the folder and relists it, and Reload rebuilds the list from
 * disk.
 */
#include "app/placeholder_pane.h"

#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace app {

PlaceholderPane::PlaceholderPane(const QString& role, QWidget* parent) : PaneWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* title = new QLabel(QStringLiteral("%1（占位窗格：文件窗格尚在开发中）").arg(role));
    title->setObjectName("placeholderTitle");
    title->setStyleSheet(QStringLiteral("color: #7a5a00; background: #fff4cc; padding: 4px;"));
    title->setWordWrap(true);
    layout->addWidget(title);
    folderLabel_ = new QLabel;
    folderLabel_->setObjectName("folder");
    folderLabel_->setWordWrap(true);
    folderLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(folderLabel_);
    entries_ = new QListWidget;
    entries_->setObjectName("entries");
    layout->addWidget(entries_, 1);
}

// Reload runs on every call, even when the folder is unchanged, so setting the same folder again
// refreshes the list.
void PlaceholderPane::SetFolder(const std::string& folder) {
    folder_ = folder;
    folderLabel_->setText(QStringLiteral("当前目录：%1").arg(QString::fromStdString(folder)));
    Reload();
}

void PlaceholderPane::Reload() {
    entries_->clear();
    // With no folder set the list stays empty, where an empty QDir path would list the working
    // directory.
    if (folder_.empty())
        return;
    QDir dir(QString::fromStdString(folder_));
    // Folders come first, names are sorted, '.' and '..' are left out, and folders get a trailing
    // slash below.
    const auto names =
        dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::DirsFirst | QDir::Name);
    for (const QFileInfo& info : names)
        entries_->addItem(info.isDir() ? info.fileName() + QStringLiteral("/") : info.fileName());
}

}  // namespace app
