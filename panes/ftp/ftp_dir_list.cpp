/*
 * Shows a remote folder listing in a six-column tree widget. Populate, SortByColumn and Clear
 * change the FtpListModel, and ShowRows then rebuilds every item in the model's row order, so
 * widget row i is model_.Rows()[i] and Row(i) can index the model directly. Keys, double-clicks
 * and the context menu are not acted on here but passed to the owner's callbacks, and a drag
 * starts only when dragData is set and rows are selected.
 */
#include "panes/ftp/ftp_dir_list.h"

#include <QDrag>
#include <QMimeData>

#include <QContextMenuEvent>
#include <QFileIconProvider>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <algorithm>

#include "panes/files/dir_list_rules.h"

namespace panes {
namespace {

// The text a cell shows: folders show no size, file sizes are grouped by thousands.
std::string ShownText(const ftp::FtpListRow& row, int column) {
    if (column != ftp::kColumnSize)
        return row.Column(column);
    if (row.isDirectory)
        return {};
    // Only the leading digits are read as a number, e.g. a size "1234567K" gives kilobytes 1234567
    // and digits 7, and the tail "K" is appended after the grouped digits.
    std::uint64_t kilobytes = 0;
    std::size_t digits = 0;
    while (digits < row.size.size() && row.size[digits] >= '0' && row.size[digits] <= '9')
        kilobytes = kilobytes * 10 + static_cast<std::uint64_t>(row.size[digits++] - '0');
    // A size that does not start with a digit, including an empty one, is shown unchanged.
    if (digits == 0)
        return row.size;
    return GroupedDigits(kilobytes) + row.size.substr(digits);
}

}  // namespace

CFtpDirList::CFtpDirList(QWidget* parent) : QTreeWidget(parent) {
    setRootIsDecorated(false);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setUniformRowHeights(true);
    setHeaderLabels({QStringLiteral("名称"), QStringLiteral("大小"), QStringLiteral("类型"),
                     QStringLiteral("修改时间"), QStringLiteral("日期"), QStringLiteral("属性")});
    // The widths follow the order of the six header labels, and the loop count must match them.
    const int widths[] = {160, 80, 80, 80, 80, 80};
    for (int column = 0; column < 6; ++column)
        header()->resizeSection(column, widths[column]);
    header()->setSectionsClickable(true);
    // Header clicks sort through the model instead of the widget's own sorting, so the widget
    // order and the model order stay the same.
    connect(header(), &QHeaderView::sectionClicked, this, &CFtpDirList::SortByColumn);
    setDragEnabled(true);
}

// Replaces Qt's default drag: the payload comes only from dragData, and only a copy is offered,
// whatever actions Qt passes in.
void CFtpDirList::startDrag(Qt::DropActions) {
    if (!dragData || SelectedRows().empty())
        return;
    auto* drag = new QDrag(this);  // owned by Qt until the drag ends
    drag->setMimeData(dragData());
    drag->exec(Qt::CopyAction);
}

void CFtpDirList::Populate(const ftp::RemoteList& listing) {
    model_.Populate(listing);
    ShowRows();
}

void CFtpDirList::SortByColumn(int column) {
    // The selection is kept by name, because the row indexes change when the model reorders its
    // rows; rows that share a name are all reselected.
    const std::vector<std::string> selected = [this] {
        std::vector<std::string> names;
        for (int row : SelectedRows())
            names.push_back(Row(row).name);
        return names;
    }();
    model_.SortByColumn(column);
    ShowRows();
    SelectNames(selected);
}

void CFtpDirList::Clear() {
    model_.Populate(ftp::RemoteList{});
    ShowRows();
}

void CFtpDirList::ShowRows() {
    // clear() deletes all previous items, so no item pointer survives a repopulation.
    clear();
    static const QIcon folderIcon = QFileIconProvider().icon(QFileIconProvider::Folder);
    static const QIcon fileIcon = QFileIconProvider().icon(QFileIconProvider::File);
    QMimeDatabase mimes;
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<int>(model_.Rows().size()));
    for (const auto& row : model_.Rows()) {
        auto* item = new QTreeWidgetItem;
        for (int column = 0; column < 6; ++column)
            item->setText(column, QString::fromStdString(ShownText(row, column)));
        if (row.isDirectory) {
            item->setIcon(0, folderIcon);
        } else {
            // By the name alone: the file is not on this machine.
            const QMimeType type = mimes.mimeTypeForFile(QString::fromStdString(row.name),
                                                         QMimeDatabase::MatchExtension);
            item->setIcon(0, QIcon::fromTheme(type.iconName(), fileIcon));
        }
        items.push_back(item);
    }
    addTopLevelItems(items);
}

std::vector<int> CFtpDirList::SelectedRows() const {
    std::vector<int> rows;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        if (topLevelItem(i)->isSelected())
            rows.push_back(i);
    }
    return rows;
}

void CFtpDirList::SelectNames(const std::vector<std::string>& names) {
    // The old selection is cleared first, and names with no matching row are ignored.
    clearSelection();
    for (int i = 0; i < topLevelItemCount(); ++i) {
        const std::string& name = Row(i).name;
        if (std::find(names.begin(), names.end(), name) != names.end())
            topLevelItem(i)->setSelected(true);
    }
}

std::vector<std::string> CFtpDirList::Names() const {
    std::vector<std::string> names;
    for (const auto& row : model_.Rows())
        names.push_back(row.name);
    return names;
}

void CFtpDirList::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Backspace:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Delete:
        case Qt::Key_F2:
        case Qt::Key_F5:
            // The listed keys are consumed even when onKey is unset, so the tree's own handling of
            // them never runs; every other key, Ctrl+A included, goes to the base class.
            if (onKey)
                onKey(event->key());
            event->accept();
            return;
        default:
            QTreeWidget::keyPressEvent(event);
    }
}

void CFtpDirList::mouseDoubleClickEvent(QMouseEvent* event) {
    // The base class runs first so the selection is already on the clicked row when onOpen reads
    // it; a click on empty space opens nothing.
    QTreeWidget::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton && itemAt(event->position().toPoint()) && onOpen)
        onOpen();
}

void CFtpDirList::contextMenuEvent(QContextMenuEvent* event) {
    if (onContextMenu)
        onContextMenu(event->globalPos());
    // Accepted even without a callback, so the event does not reach the parent widget.
    event->accept();
}

}  // namespace panes
