/*
 * Shows a share path as a drop-down of its levels, from the server root down to the path itself.
 * SetPath walks Parent() upward and stores the levels root-first, so a combo index, an index into
 * levels_ and a depth are the same number. Each entry carries that depth under kDepthRole, which
 * the DepthIndent delegate reads to shift rows in the open list. Activation and SelectedPath map
 * the combo index back through levels_, falling back when it is out of range.
 */
#include "shares/ui/share_fold_combo.h"

#include <QFileIconProvider>
#include <QStyledItemDelegate>

namespace shares {
namespace {

constexpr int kIndentPixels = 12;

// The text of one level: the server root as "\\server[:port]", every other level by its name.
QString LevelText(const SharePath& level) {
    if (level.IsServerRoot())
        return QString::fromStdString(level.Unc());
    if (level.IsShareRoot())
        return QString::fromStdString(level.share);
    return QString::fromStdString(level.components.back());
}

// Indents each entry of the drop-down by its depth; the closed box shows the plain name.
class DepthIndent : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem indented = option;
        // Only the left edge moves, so the text starts further right: an entry at depth 2 starts 2
        // * 12 = 24 pixels in.
        indented.rect.adjust(index.data(kDepthRole).toInt() * kIndentPixels, 0, 0, 0);
        QStyledItemDelegate::paint(painter, indented, index);
    }
};

}  // namespace

CShareFoldCombo::CShareFoldCombo(QWidget* parent) : QComboBox(parent) {
    setObjectName("shareFoldCombo");
    setItemDelegate(new DepthIndent(this));  // owned by the box
    connect(this, &QComboBox::activated, this, [this](int index) {
        // An index outside levels_ has no level to report, so nothing is called.
        if (index < 0 || index >= static_cast<int>(levels_.size()))
            return;
        if (onChosen)
            onChosen(levels_[static_cast<std::size_t>(index)]);
    });
}

void CShareFoldCombo::SetPath(const SharePath& path) {
    // A single icon provider is built on the first call and shared by every box.
    static const QFileIconProvider icons;
    path_ = path;
    levels_.clear();
    // The loop stops only at a level that reports IsServerRoot, so Parent must lead there. Each
    // level goes to the front, so a path two levels below the root ends as root, middle level,
    // path at indices 0, 1, 2.
    for (SharePath level = path;; level = level.Parent()) {
        levels_.insert(levels_.begin(), level);
        if (level.IsServerRoot())
            break;
    }
    // The old entries go before new ones are added, so combo indices keep matching levels_.
    clear();
    for (std::size_t depth = 0; depth < levels_.size(); ++depth) {
        const SharePath& level = levels_[depth];
        addItem(icons.icon(depth == 0 ? QFileIconProvider::Network : QFileIconProvider::Folder),
                LevelText(level), QString::fromStdString(level.Unc()));
        setItemData(count() - 1, static_cast<int>(depth), kDepthRole);
    }
    // The last entry is the deepest level, which is the path itself.
    setCurrentIndex(count() - 1);
}

SharePath CShareFoldCombo::SelectedPath() const {
    const int index = currentIndex();
    // With no current entry (-1) the path given to SetPath is returned.
    if (index < 0 || index >= static_cast<int>(levels_.size()))
        return path_;
    return levels_[static_cast<std::size_t>(index)];
}

}  // namespace shares
