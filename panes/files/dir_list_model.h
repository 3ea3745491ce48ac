#pragma once
#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>
#include <QMimeDatabase>
#include <string>
#include <vector>

#include "panes/files/dir_list_rules.h"

namespace panes {

// One row of a folder listing.
struct DirRow {
    std::string name;  // last path component
    bool folder = false;
    QString text[kColumnCount];
    QString mimeName;  // for the icon, looked up when the row is drawn
};

// The rows of one listed folder: folders first (sorted case-insensitively), then files in the
// order the folder is read. Hidden entries (names starting with ".") are never listed; with the
// only-encrypted filter, files not ending in ".P7M" are left out. Sorting by a column keeps the
// folders before the files in either direction.
class DirListModel : public QAbstractTableModel {
  public:
    explicit DirListModel(QObject* parent = nullptr);

    // Reads `folder` (ending with "/"); a folder that cannot be read gives no rows.
    void List(const std::string& folder, bool onlyEncrypted);
    // Sorts by the texts of `column` with the list's comparisons; ascending false negates them.
    void SortRows(int column, bool ascending);
    // Shows the sort arrow on `column` (-1: none).
    void SetArrow(int column, bool ascending);

    const DirRow& row(int index) const { return rows_[static_cast<std::size_t>(index)]; }
    int rowCountValue() const { return static_cast<int>(rows_.size()); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    QString TypeFor(const std::string& name, QString& mimeName);
    QIcon IconFor(const DirRow& row) const;

    std::vector<DirRow> rows_;
    QMimeDatabase mimes_;
    QHash<QString, QPair<QString, QString>> typeBySuffix_;  // suffix -> (type text, mime name)
    QString folderType_;
    mutable QHash<QString, QIcon> icons_;
    int arrowColumn_ = -1;
    bool arrowAscending_ = true;
};

// The two 9-by-9 arrow pictures of the headers: ascending and descending.
QIcon SortArrowPicture(bool ascending);

}  // namespace panes
