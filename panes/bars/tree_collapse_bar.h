#pragma once
#include <QWidget>

class QPushButton;
class QSplitter;

namespace panes {

// Width of the strip between the folder tree and the file list, and of a collapsed tree.
inline constexpr int kLeftBarWidth = 6;
inline constexpr int kCollapsedTreeWidth = 4;

// The "<->" button between the folder tree and the file list: one click narrows the tree to
// 4 pixels, the next gives it back the width it had (for the program's run).
class CLeftSpdDlgBar : public QWidget {
  public:
    // `treeIndex` is the tree's index in `splitter`; the list follows it.
    CLeftSpdDlgBar(QSplitter* splitter, int treeIndex, QWidget* parent = nullptr);

    // Puts the bar into the divider after the tree, a strip kLeftBarWidth pixels wide. The tree
    // may then be narrowed to kCollapsedTreeWidth pixels.
    void InstallIntoSplitter();

    // The button's action.
    void Toggle();
    int rememberedWidth() const { return remembered_; }
    QPushButton* button() const { return button_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    QSplitter* splitter_;
    int treeIndex_;
    int remembered_ = 0;
    QPushButton* button_ = nullptr;
};

}  // namespace panes
