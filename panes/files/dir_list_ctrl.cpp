/*
 * A Qt tree view listing one local folder for either pane, joining its keys, mouse, context menu
 * and drag and drop to the command objects and the owner's callbacks. Every change of folder goes
 * through ShowFolder, which relists through DirListModel, reapplies the chosen sort and calls
 * onFolderChanged; folders the user enters are also stored in the shared AppContext under the
 * list's role. Drags carry pane rows in kPaneRowsMime; drops are parsed by ReadDrop, filtered by
 * acceptsDrop and handed to onDrop from the event loop.
 */
#include "panes/files/dir_list_ctrl.h"

#include <QDesktopServices>
#include <QDrag>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMimeDatabase>
#include <QTimer>
#include <QUrl>
#include <algorithm>

#include "commands/actions.h"
#include "panes/files/app_context.h"
#include "panes/files/desktop_apps.h"
#include "panes/files/dir_list_rules.h"
#include "panes/ftp/input_file_name_dlg.h"
#include "platform/message_box.h"

namespace panes {
namespace {

// The program's name-entry dialog "输入新名称" over the list.
class DialogNamePrompt : public commands::NamePrompt {
  public:
    // parent_ is only the dialog's parent; the prompt does not own it.
    explicit DialogNamePrompt(QWidget* parent) : parent_(parent) {}
    std::optional<std::string> Ask(const std::string& current) override {
        const QString name = QString::fromStdString(current);
        // A rename shows the current name as both the old and the proposed text.
        return Run(name, name);
    }
    std::optional<std::string> AskNewFolder() override {
        // A new folder has no old name and starts with kNewFolderName proposed.
        return Run(QString(), QString::fromUtf8(kNewFolderName));
    }

  private:
    std::optional<std::string> Run(const QString& oldName, const QString& newName) {
        CInputFileNameDlg dialog(oldName, newName, parent_);
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        // Blanks around the typed name are trimmed; an empty name is still returned, leaving the
        // command to judge it.
        return dialog.NewName().trimmed().toStdString();
    }

    QWidget* parent_;
};

}  // namespace

std::optional<DropInfo> ReadDrop(const QMimeData* data, bool ctrl) {
    if (data == nullptr)
        return std::nullopt;
    DropInfo drop;
    drop.ctrl = ctrl;
    // Pane rows take precedence over URLs when the data carries both formats.
    if (data->hasFormat(QString::fromUtf8(kPaneRowsMime))) {
        // Example: "left\0/a\0/b" splits into "left", "/a", "/b"; the first piece is the source,
        // empty pieces are skipped.
        const QList<QByteArray> lines = data->data(QString::fromUtf8(kPaneRowsMime)).split('\0');
        drop.source = lines.value(0).toStdString();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            if (!lines[i].isEmpty())
                drop.paths.push_back(lines[i].toStdString());
        }
        // Pane data without a source is refused outright rather than read again as URLs.
        if (drop.source.empty())
            return std::nullopt;
        return drop;
    }
    if (!data->hasUrls())
        return std::nullopt;
    for (const QUrl& url : data->urls()) {
        // Only local files count; a drop of nothing but remote URLs gives nullopt.
        if (url.isLocalFile())
            drop.paths.push_back(WithoutTrailingSlash(url.toLocalFile().toStdString()));
    }
    if (drop.paths.empty())
        return std::nullopt;
    return drop;
}

CDirListCtrl::CDirListCtrl(int role, QWidget* parent)
    : QTreeView(parent), role_(role), model_(new DirListModel(this)) {
    setModel(model_);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(true);
    setAcceptDrops(true);
    // An item view receives drag events on its viewport, so the viewport must accept drops as
    // well.
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction);
    setDropIndicatorShown(false);
    // Header clicks sort through SortByColumn and the model, not through the view's own sorting.
    header()->setSectionsClickable(true);
    header()->setStretchLastSection(false);
    // Starting widths of the name, size, type and time columns.
    const int widths[kColumnCount] = {160, 80, 80, 80};
    for (int column = 0; column < kColumnCount; ++column)
        header()->resizeSection(column, widths[column]);
    connect(header(), &QHeaderView::sectionClicked, this,
            [this](int column) { SortByColumn(column); });
}

void CDirListCtrl::ShowFolder(const std::string& path) {
    // An empty path lists the root; folder_ always ends with "/" so row names can be appended to
    // it directly.
    folder_ = WithTrailingSlash(path.empty() ? "/" : path);
    // Painting is held off between listing and sorting, so the unsorted listing is never drawn.
    setUpdatesEnabled(false);
    model_->List(folder_, onlyEncrypted_);
    // Every listing in the list's order (at first: by name, ascending).
    model_->SortRows(sortColumn_, ascending_);
    setUpdatesEnabled(true);
    if (onFolderChanged)
        onFolderChanged();
}

void CDirListCtrl::EnteredFolder(const std::string& path) {
    AppContext& context = TheAppContext();
    if (role_ == kRoleLeft)
        context.LeftPath = path;
    else
        context.RightPath = path;
}

void CDirListCtrl::OpenWithDesktop(const std::string& path) {
    // A set opener replaces the whole desktop lookup below.
    if (fileOpener_ != nullptr) {
        fileOpener_->Open(path);
        return;
    }
    const QString file = QString::fromStdString(path);
    const QMimeType type = QMimeDatabase().mimeTypeForFile(file);
    // The file's own type first, then every type it derives from, so an application for a parent
    // type also counts.
    std::vector<std::string> types = {type.name().toStdString()};
    for (const QString& ancestor : type.allAncestors())
        types.push_back(ancestor.toStdString());
    // Without an application the desktop would do nothing at all: the user is told.
    if (!DesktopHasApplicationFor(types) || !QDesktopServices::openUrl(QUrl::fromLocalFile(file)))
        platform::ShowMessageBox(std::string(kNoApplicationText) + LastComponent(path),
                                 platform::MB_ICONINFORMATION);
}

void CDirListCtrl::GoUp() {
    // When the parent folder equals the current one, the list is at the root and stays there.
    const std::string parent = ParentFolder(folder_);
    if (parent == WithTrailingSlash(folder_))
        return;
    ShowFolder(parent);
    // Called after ShowFolder so the context receives the normalised folder, ending with "/".
    EnteredFolder(folder_);
}

std::vector<int> CDirListCtrl::SelectedRows() const {
    std::vector<int> rows;
    if (selectionModel() == nullptr)
        return rows;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        rows.push_back(index.row());
    // The selection model gives rows in selection order; sorting makes paths follow the list's
    // order.
    std::sort(rows.begin(), rows.end());
    return rows;
}

std::vector<std::string> CDirListCtrl::SelectedPaths() const {
    std::vector<std::string> paths;
    for (int row : SelectedRows())
        paths.push_back(folder_ + model_->row(row).name);
    return paths;
}

void CDirListCtrl::SelectNames(const std::vector<std::string>& names) {
    // Rows not named lose their selection first. The current index moves to each match without
    // changing the selection, so the last match in list order ends as the current row.
    clearSelection();
    for (int row = 0; row < model_->rowCountValue(); ++row) {
        if (std::find(names.begin(), names.end(), model_->row(row).name) != names.end()) {
            selectionModel()->select(model_->index(row, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
            selectionModel()->setCurrentIndex(model_->index(row, 0), QItemSelectionModel::NoUpdate);
        }
    }
}

void CDirListCtrl::OpenSelected() {
    const std::vector<int> rows = SelectedRows();
    // With no row or several rows selected nothing opens.
    if (rows.size() != 1)
        return;
    const DirRow& row = model_->row(rows.front());
    const std::string path = folder_ + row.name;
    if (row.folder) {
        ShowFolder(path);
        EnteredFolder(folder_);
    } else if (EndsWithP7m(row.name)) {
        if (actions_ != nullptr)
            actions_->OpenEncrypted(path);
    } else {
        OpenWithDesktop(path);
    }
}

void CDirListCtrl::DeleteSelected() {
    // The list is read again only when the command reports Started; a cancelled deletion leaves it
    // as it is.
    if (commands::DeleteCommand().Delete(SelectedPaths()) == commands::Outcome::Started)
        ShowFolder(folder_);
}

void CDirListCtrl::RenameSelected() {
    const std::vector<int> rows = SelectedRows();
    if (rows.size() != 1)
        return;
    // A copy of the row, independent of the model being relisted after the rename.
    const DirRow row = model_->row(rows.front());
    DialogNamePrompt dialog(this);
    // A set namePrompt_ replaces the dialog, which lives on the stack for this call only.
    commands::NamePrompt& prompt = namePrompt_ != nullptr ? *namePrompt_ : dialog;
    const commands::RenameResult result =
        commands::RenameCommand(prompt).Rename(folder_, row.name, row.folder);
    // Unchanged and Refused leave the listing untouched; any other outcome relists, but only
    // Renamed selects the new name.
    if (result.outcome == commands::RenameOutcome::Unchanged ||
        result.outcome == commands::RenameOutcome::Refused)
        return;
    ShowFolder(folder_);
    if (result.outcome == commands::RenameOutcome::Renamed)
        SelectNames({result.newName});
}

void CDirListCtrl::NewFolder() {
    // Before any folder was shown there is nowhere to create one.
    if (folder_.empty())
        return;
    DialogNamePrompt dialog(this);
    commands::NamePrompt& prompt = namePrompt_ != nullptr ? *namePrompt_ : dialog;
    const commands::RenameResult result = commands::NewFolderCommand(prompt).Make(folder_);
    if (result.outcome != commands::RenameOutcome::Renamed)
        return;
    ShowFolder(folder_);
    SelectNames({result.newName});
}

void CDirListCtrl::AddListActions(QMenu* menu) {
    // Counted once while the menu is built; each action works on the selection at the moment it is
    // chosen.
    const std::size_t selected = SelectedRows().size();
    QAction* open = menu->addAction(QStringLiteral("打开"), this, [this] { OpenSelected(); });
    open->setEnabled(selected == 1);
    QAction* rename = menu->addAction(QStringLiteral("重命名"), this, [this] { RenameSelected(); });
    rename->setEnabled(selected == 1);
    QAction* remove = menu->addAction(QStringLiteral("删除"), this, [this] { DeleteSelected(); });
    remove->setEnabled(selected > 0);
    menu->addAction(QStringLiteral("新建文件夹"), this, [this] { NewFolder(); });
    menu->addAction(QStringLiteral("刷新"), this, [this] { ShowFolder(folder_); });
}

void CDirListCtrl::SortByColumn(int column) {
    // Example: clicking the name column sorts descending after the starting ascending order;
    // clicking size then sorts by size ascending.
    if (column == sortColumn_) {
        ascending_ = !ascending_;
    } else {
        sortColumn_ = column;
        ascending_ = true;
    }
    model_->SortRows(sortColumn_, ascending_);
    ShowSortIndicator();
}

void CDirListCtrl::SetShowArrows(bool show) {
    // showArrows_ is only stored; the header's own indicator is shown or hidden with it.
    showArrows_ = show;
    header()->setSortIndicatorShown(show);
    ShowSortIndicator();
}

void CDirListCtrl::ShowSortIndicator() {
    // The style's own indicator, at the header section's end, after the text.
    header()->setSortIndicator(sortColumn_, ascending_ ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void CDirListCtrl::keyPressEvent(QKeyEvent* event) {
    // A hidden list ignores keys entirely, not even passing them to the view.
    if (!isVisible())
        return;
    // Checked before the switch so Ctrl+A follows the platform's select-all binding.
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    switch (event->key()) {
        case Qt::Key_Backspace:
            GoUp();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            OpenSelected();
            return;
        case Qt::Key_Delete:
            DeleteSelected();
            return;
        case Qt::Key_F2:
            RenameSelected();
            return;
        case Qt::Key_F5:
            ShowFolder(folder_);
            return;
        default:
            // Every other key keeps the view's own navigation.
            QTreeView::keyPressEvent(event);
    }
}

void CDirListCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
    // Only a left double-click on a row opens; on empty space the view's handling runs.
    if (event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid()) {
        OpenSelected();
        return;
    }
    QTreeView::mouseDoubleClickEvent(event);
}

void CDirListCtrl::mousePressEvent(QMouseEvent* event) {
    // The base class runs first so the row under the pointer is selected before the owner builds
    // its menu from the selection.
    QTreeView::mousePressEvent(event);
    if (event->button() == Qt::RightButton && onContextMenu)
        onContextMenu(event->globalPosition().toPoint());
}

QMimeData* CDirListCtrl::DragData() const {
    auto* data = new QMimeData;
    // The source comes first, then each selected path after a NUL, the layout ReadDrop splits
    // again.
    QByteArray bytes = role_ == kRoleLeft ? "left" : "right";
    for (const std::string& path : SelectedPaths()) {
        bytes.append('\0');
        bytes.append(path.data(), static_cast<qsizetype>(path.size()));
    }
    data->setData(QString::fromUtf8(kPaneRowsMime), bytes);
    return data;
}

void CDirListCtrl::startDrag(Qt::DropActions) {
    // Nothing is dragged without a selection.
    if (SelectedRows().empty())
        return;
    auto* drag = new QDrag(this);  // owned by Qt until the drag ends
    drag->setMimeData(DragData());
    const QModelIndex current = currentIndex();
    // The drag image is the current row's name-column icon at 16×16, held at its centre by the hot
    // spot.
    if (current.isValid())
        drag->setPixmap(model_->data(current.siblingAtColumn(0), Qt::DecorationRole)
                            .value<QIcon>()
                            .pixmap(16, 16));
    drag->setHotSpot(QPoint(8, 8));
    // Only copying is offered, whatever actions the view passes in.
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

void CDirListCtrl::dragEnterEvent(QDragEnterEvent* event) {
    // The data is parsed on every enter, move and drop, since each event carries its own
    // modifiers.
    const auto drop = ReadDrop(event->mimeData(), event->modifiers().testFlag(Qt::ControlModifier));
    if (drop && acceptsDrop && acceptsDrop(*drop))
        event->acceptProposedAction();
    else
        event->ignore();
}

void CDirListCtrl::dragMoveEvent(QDragMoveEvent* event) {
    const auto drop = ReadDrop(event->mimeData(), event->modifiers().testFlag(Qt::ControlModifier));
    if (drop && acceptsDrop && acceptsDrop(*drop))
        event->acceptProposedAction();
    else
        event->ignore();
}

void CDirListCtrl::dropEvent(QDropEvent* event) {
    const auto drop = ReadDrop(event->mimeData(), event->modifiers().testFlag(Qt::ControlModifier));
    // Without an acceptsDrop callback every drop is refused.
    if (!drop || !acceptsDrop || !acceptsDrop(*drop)) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // The parsed drop is copied into the lambda; the zero-delay timer calls onDrop after the drop
    // event has returned, and never if the list is destroyed first.
    QTimer::singleShot(0, this, [this, taken = *drop] {
        if (onDrop)
            onDrop(taken);
    });
}

}  // namespace panes
