/*
 * A table model of one folder's entries, read with POSIX directory calls: folders first, sorted by
 * name, then files. List rebuilds rows_ with their display texts, SortRows reorders them by one
 * column's text while keeping folders first, and data and headerData serve texts, icons and an
 * optional header arrow to the view. Type names and icons are cached by suffix and by mime name
 * across listings, so each type is looked up once.
 */
#include "panes/files/dir_list_model.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileIconProvider>
#include <QPainter>
#include <QPixmap>
#include <QPolygon>
#include <algorithm>
#include <memory>

#include "panes/files/dir_list_rules.h"

namespace panes {
namespace {

// The order follows the kColumn indices used for DirRow::text.
const char* const kHeaders[kColumnCount] = {"名称", "大小", "类型", "修改时间"};

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

QString Text(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

}  // namespace

// A 9×9 grey triangle, pointing up for ascending and down for descending.
QIcon SortArrowPicture(bool ascending) {
    QPixmap picture(9, 9);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(96, 96, 96));
    QPolygon triangle;
    if (ascending)
        triangle << QPoint(0, 7) << QPoint(8, 7) << QPoint(4, 1);
    else
        triangle << QPoint(0, 1) << QPoint(8, 1) << QPoint(4, 7);
    painter.drawPolygon(triangle);
    return QIcon(picture);
}

DirListModel::DirListModel(QObject* parent) : QAbstractTableModel(parent) {
    // The folder type text is looked up once for all folder rows.
    folderType_ = mimes_.mimeTypeForName(QStringLiteral("inode/directory")).comment();
}

QString DirListModel::TypeFor(const std::string& name, QString& mimeName) {
    // The key is the lower-case suffix, so "a.TXT" and "b.txt" share ".txt". A name without a dot,
    // or with only a leading one, uses "/" plus the whole name, e.g. "/Makefile"; "/" cannot
    // appear in a file name, so these keys never collide with suffixes.
    const std::size_t dot = name.rfind('.');
    const QString key = (dot != std::string::npos && dot > 0) ? Text(name.substr(dot)).toLower()
                                                              : QStringLiteral("/") + Text(name);
    auto found = typeBySuffix_.constFind(key);
    if (found == typeBySuffix_.constEnd()) {
        // MatchExtension takes the type from the name alone; the file's contents are not read.
        const QMimeType type = mimes_.mimeTypeForFile(Text(name), QMimeDatabase::MatchExtension);
        // The cached pair holds the comment shown in the type column, then the mime name used for
        // icons.
        found = typeBySuffix_.insert(key, {type.comment(), type.name()});
    }
    mimeName = found->second;
    return found->first;
}

void DirListModel::List(const std::string& folder, bool onlyEncrypted) {
    beginResetModel();
    rows_.clear();
    std::vector<std::string> folders;
    std::vector<DirRow> files;
    // A folder that cannot be opened gives an empty list, not an error.
    std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
    if (dir) {
        const int fd = dirfd(dir.get());
        while (dirent* entry = readdir(dir.get())) {
            const std::string name = entry->d_name;
            // Names starting with "." are the hidden entries ("." and ".." among them).
            if (name.empty() || name[0] == '.')
                continue;
            struct stat st {};
            // fstatat with flag 0 follows symbolic links, so a link to a folder is listed as a
            // folder.
            const bool known = fstatat(fd, entry->d_name, &st, 0) == 0;
            if (known && S_ISDIR(st.st_mode)) {
                folders.push_back(name);
                continue;
            }
            // When stat fails, as for a broken link, the directory entry's own type still marks a
            // folder.
            if (!known && entry->d_type == DT_DIR) {
                folders.push_back(name);
                continue;
            }
            // The encrypted-only filter applies to files; folders are always listed.
            if (onlyEncrypted && !EndsWithP7m(name))
                continue;
            DirRow row;
            row.name = name;
            row.text[kColumnName] = Text(name);
            row.text[kColumnType] = TypeFor(name, row.mimeName);
            // Without stat data the size and time texts stay empty.
            if (known) {
                row.text[kColumnSize] = Text(SizeText(static_cast<std::uint64_t>(st.st_size)));
                row.text[kColumnTime] = Text(TimeText(st.st_mtime));
            }
            files.push_back(std::move(row));
        }
    }
    // Folders are sorted by name here; files keep the readdir order until SortRows.
    SortFolderNames(folders);
    rows_.reserve(folders.size() + files.size());
    for (const std::string& name : folders) {
        DirRow row;
        row.name = name;
        row.folder = true;
        row.text[kColumnName] = Text(name);
        row.text[kColumnType] = folderType_;
        row.mimeName = QStringLiteral("inode/directory");
        struct stat st {};
        // Folders get no size text, and a time only when stat succeeds.
        if (stat((folder + name).c_str(), &st) == 0)
            row.text[kColumnTime] = Text(TimeText(st.st_mtime));
        rows_.push_back(std::move(row));
    }
    for (DirRow& row : files)
        rows_.push_back(std::move(row));
    endResetModel();
}

void DirListModel::SortRows(int column, bool ascending) {
    if (column < 0 || column >= kColumnCount)
        return;
    beginResetModel();
    // Texts are copied out with their row indexes, so the comparator reads keys while rows_ stays
    // untouched during the sort.
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(rows_.size());
    for (std::size_t i = 0; i < rows_.size(); ++i)
        keys.emplace_back(rows_[i].text[column].toStdString(), i);
    // stable_sort keeps equal rows in their previous order, so rows of one type keep the order of
    // the earlier sort.
    std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        // Folders stay before files in either direction.
        const bool aFolder = rows_[a.second].folder;
        const bool bFolder = rows_[b.second].folder;
        if (aFolder != bFolder)
            return aFolder;
        int result = CompareColumnTexts(column, a.first, b.first);
        if (column == kColumnTime) {
            // The time comparison never says "equal"; for a strict order, rows of the same time
            // are equal in both directions.
            if (CompareColumnTexts(column, b.first, a.first) == result)
                return false;
        }
        // Negating turns only the text order around; folders were placed first before this.
        if (!ascending)
            result = -result;
        return result < 0;
    });
    std::vector<DirRow> sorted;
    sorted.reserve(rows_.size());
    for (const auto& key : keys)
        sorted.push_back(std::move(rows_[key.second]));
    rows_ = std::move(sorted);
    endResetModel();
}

void DirListModel::SetArrow(int column, bool ascending) {
    arrowColumn_ = column;
    arrowAscending_ = ascending;
    // Every section is refreshed, since the arrow may leave one column for another.
    emit headerDataChanged(Qt::Horizontal, 0, kColumnCount - 1);
}

int DirListModel::rowCount(const QModelIndex& parent) const {
    // A flat table: only the invisible root has rows.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int DirListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QIcon DirListModel::IconFor(const DirRow& row) const {
    // Icons are cached by mime name, so every file of a type shares one icon.
    auto found = icons_.constFind(row.mimeName);
    if (found != icons_.constEnd())
        return *found;
    static const QFileIconProvider provider;
    const QIcon fallback =
        provider.icon(row.folder ? QFileIconProvider::Folder : QFileIconProvider::File);
    const QMimeType type = mimes_.mimeTypeForName(row.mimeName);
    // The theme's icon for the type, else its generic icon, else the provider's plain file or
    // folder icon.
    QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    if (icon.isNull())
        icon = fallback;
    icons_.insert(row.mimeName, icon);
    return icon;
}

QVariant DirListModel::data(const QModelIndex& index, int role) const {
    // A row past the end gives an empty value.
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size()))
        return {};
    const DirRow& row = rows_[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole)
        return row.text[index.column()];
    // Icons appear only in the name column.
    if (role == Qt::DecorationRole && index.column() == kColumnName)
        return IconFor(row);
    return {};
}

QVariant DirListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount)
        return {};
    if (role == Qt::DisplayRole)
        return QString::fromUtf8(kHeaders[section]);
    // The arrow is drawn only on the section equal to arrowColumn_.
    if (role == Qt::DecorationRole && section == arrowColumn_)
        return SortArrowPicture(arrowAscending_);
    return {};
}

Qt::ItemFlags DirListModel::flags(const QModelIndex& index) const {
    // The invalid index stands for the area outside the rows; marking it drop-enabled lets drops
    // land there.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    // Rows can be selected and dragged but are neither editable nor drop targets themselves.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

}  // namespace panes
