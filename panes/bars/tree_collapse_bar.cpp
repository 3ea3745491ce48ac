/*
 * A button placed inside the splitter divider after the folder tree that switches the tree between
 * a 4-pixel width and the width it had before. InstallIntoSplitter must run once the tree and the
 * list are in the splitter: it lowers the tree's minimum width, widens every handle and lays this
 * bar into the handle that follows the tree. Toggle reads the splitter's sizes, stores the width
 * before a collapse in remembered_ and writes the new sizes back, moving the difference to the
 * list.
 */
#include "panes/bars/tree_collapse_bar.h"

#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

namespace panes {

CLeftSpdDlgBar::CLeftSpdDlgBar(QSplitter* splitter, int treeIndex, QWidget* parent)
    : QWidget(parent), splitter_(splitter), treeIndex_(treeIndex) {
    setObjectName("bar233");
    button_ = new QPushButton(QStringLiteral("<->"), this);
    button_->setObjectName("button1");
    // Only the starting place; resizeEvent recentres the button vertically whenever the bar
    // changes size.
    button_->setGeometry(0, 160, kCollapsedTreeWidth, 40);
    connect(button_, &QPushButton::clicked, this, [this] { Toggle(); });
}

void CLeftSpdDlgBar::InstallIntoSplitter() {
    if (QWidget* tree = splitter_->widget(treeIndex_))
        tree->setMinimumWidth(kCollapsedTreeWidth);
    splitter_->setHandleWidth(kLeftBarWidth);
    // In a QSplitter, handle i sits before widget i, so the divider between the tree and the list
    // is handle treeIndex_ + 1; a missing handle leaves the bar unplaced.
    QSplitterHandle* handle = splitter_->handle(treeIndex_ + 1);
    if (handle == nullptr)
        return;
    auto* layout = new QVBoxLayout(handle);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(this);
}

void CLeftSpdDlgBar::Toggle() {
    QList<int> sizes = splitter_->sizes();
    // Both the tree and the list after it must exist in the sizes; otherwise the click does
    // nothing.
    if (treeIndex_ < 0 || treeIndex_ + 1 >= sizes.size())
        return;
    const int width = sizes[treeIndex_];
    int wanted = 0;
    // Example: a 200-pixel tree is stored in remembered_ and narrowed to 4, and the list grows by
    // 196.
    if (width > kCollapsedTreeWidth) {
        remembered_ = width;
        wanted = kCollapsedTreeWidth;
    } else if (remembered_ > kCollapsedTreeWidth) {
        wanted = remembered_;
    } else {
        // Never collapsed by the button (dragged narrow): give the tree its natural width back.
        wanted = std::max(splitter_->widget(treeIndex_)->sizeHint().width(), 2 * kLeftBarWidth);
    }
    // The list next to the tree takes up or gives the difference.
    sizes[treeIndex_ + 1] = std::max(0, sizes[treeIndex_ + 1] + width - wanted);
    sizes[treeIndex_] = wanted;
    splitter_->setSizes(sizes);
}

void CLeftSpdDlgBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // 20 is half the button's 40-pixel height, which keeps the button centred on the bar.
    button_->move(0, height() / 2 - 20);
}

}  // namespace panes
