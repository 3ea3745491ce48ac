/*
 * Implements the editable place box. The constructor sets up a folder completer and a key filter;
 * InitCombox fills the items from PlaceEntries and the named places; the activated handler and
 * GoToTypedPath both hand a folder to onChosen. filling_ is set only while InitCombox rebuilds,
 * and the activated handler does nothing then. folder_ keeps the shown folder so that a refused or
 * empty choice can restore the field's text.
 */
#include "panes/files/driver_combo.h"

#include <QCompleter>
#include <QDir>
#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QLineEdit>

#include "panes/files/dir_list_rules.h"
#include "platform/message_box.h"
#include "platform/paths.h"

namespace panes {

CDriverCombo::CDriverCombo(QWidget* parent)
    : QComboBox(parent), mountPoints_(SystemMountPoints()), namedPlaces_(SystemNamedPlaces()) {
    // Long chains do not widen the header: the field shows the path, the list the entries.
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // With the minimum-contents policy, the box is sized for about six characters plus the icon,
    // whatever the entries hold.
    setMinimumContentsLength(6);
    setMaxVisibleItems(20);
    setEditable(true);
    // Typed text is never added as an item; Enter is taken by eventFilter and handled by
    // GoToTypedPath instead.
    setInsertPolicy(QComboBox::NoInsert);
    auto* folders = new QFileSystemModel(this);
    // The completer offers folders only, hidden ones included, without "." and "..".
    folders->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden);
    folders->setRootPath(QStringLiteral("/"));
    auto* completer = new QCompleter(folders, this);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    lineEdit()->setCompleter(completer);
    lineEdit()->installEventFilter(this);
    // An entry without a path gives an empty SelectedPath, so the field just shows folder_ again.
    connect(this, &QComboBox::activated, this, [this](int) {
        if (filling_)
            return;
        const std::string folder = SelectedPath();
        if (!folder.empty() && onChosen)
            onChosen(folder);
        else
            lineEdit()->setText(QString::fromStdString(folder_));
    });
}

bool CDriverCombo::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lineEdit() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Returning true consumes Return and Enter, so QComboBox's own Enter handling never runs;
        // every other key passes on.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            GoToTypedPath();
            return true;
        }
    }
    return QComboBox::eventFilter(watched, event);
}

void CDriverCombo::GoToTypedPath() {
    const std::string typed = lineEdit()->text().toStdString();
    const QString home = QDir::homePath();
    // Example: "~/Docs/" with home "/home/u" becomes "/home/u/Docs"; relative text gives an empty
    // path and is refused.
    const std::string path = TypedPlacePath(typed, home.toStdString());
    if (path.empty() || !platform::IsFolder(path)) {
        platform::ShowMessageBox(std::string(kNoSuchFolderText) + typed, platform::MB_ICONWARNING);
        lineEdit()->setText(QString::fromStdString(folder_));
        return;
    }
    if (onChosen)
        onChosen(path);
}

void CDriverCombo::InitCombox(const std::string& folder) {
    static const QFileIconProvider icons;
    filling_ = true;
    clear();
    int selected = 0;
    for (const PlaceEntry& entry : PlaceEntries(mountPoints_, folder, selected)) {
        // Three spaces per level: a folder at level 2 gets six.
        const QString indent(entry.level * 3, QLatin1Char(' '));
        addItem(icons.icon(entry.level == 0 ? QFileIconProvider::Drive : QFileIconProvider::Folder),
                indent + QString::fromStdString(entry.text), QString::fromStdString(entry.path));
    }
    if (!namedPlaces_.empty())
        insertSeparator(count());
    for (const NamedPlace& place : namedPlaces_) {
        addItem(icons.icon(QFileIconProvider::Folder), QString::fromStdString(place.text),
                QString::fromStdString(place.path));
        setItemData(count() - 1, QString::fromStdString(place.path), Qt::ToolTipRole);
    }
    // selected indexes the PlaceEntries items, which come first, so the separator and named places
    // appended after them do not shift it.
    setCurrentIndex(selected);
    folder_ = WithoutTrailingSlash(folder.empty() ? "/" : folder);
    // The field shows where the list is, as a path the user can edit.
    lineEdit()->setText(QString::fromStdString(folder_));
    filling_ = false;
}

std::string CDriverCombo::SelectedPath() const {
    return currentData().toString().toStdString();
}

}  // namespace panes
