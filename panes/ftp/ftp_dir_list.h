#pragma once
#include <QTreeWidget>
#include <functional>
#include <vector>

#include "ftp/ftp_list_model.h"

namespace panes {

// The remote file list: "名称" 160, "大小" 80, "类型" 80, "修改时间" 80, "日期" 80, "属性" 80,
// filled from a parsed listing through the toolkit-free FtpListModel (directories first, then
// files, each by name; a header click sorts all rows by that column). Backspace, Enter, Delete,
// F2 and F5 go to the owner through `onKey`; a double-click through `onOpen`; the right button
// through `onContextMenu`. Ctrl+A selects every row.
class CFtpDirList : public QTreeWidget {
  public:
    explicit CFtpDirList(QWidget* parent = nullptr);

    void Populate(const ftp::RemoteList& listing);
    void SortByColumn(int column);
    void Clear();
    void SetOnlyEncrypted(bool only) { model_.SetShowOnlyEncrypted(only); }
    bool OnlyEncrypted() const { return model_.ShowOnlyEncrypted(); }

    const ftp::FtpListModel& model() const { return model_; }
    // Rows of the selection, in list order (indexes into model().Rows()).
    std::vector<int> SelectedRows() const;
    const ftp::FtpListRow& Row(int index) const { return model_.Rows().at(index); }
    // Selects exactly the rows with these names.
    void SelectNames(const std::vector<std::string>& names);
    // The names of all rows in list order.
    std::vector<std::string> Names() const;

    std::function<void(int key)> onKey;
    std::function<void()> onOpen;
    std::function<void(const QPoint& globalPos)> onContextMenu;
    // What a drag of the selected rows carries; rows are dragged only while it is set.
    std::function<QMimeData*()> dragData;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;

  private:
    void ShowRows();

    ftp::FtpListModel model_;
};

}  // namespace panes
