#include "shares/ui/share_fold_combo.h"

#include <QFileIconProvider>

namespace shares {
namespace {

// The text of one level: the server root as "\\server[:port]", every other level by its name.
QString LevelText(const SharePath& level) {
    if (level.IsServerRoot())
        return QString::fromStdString(level.Unc());
    if (level.IsShareRoot())
        return QString::fromStdString(level.share);
    return QString::fromStdString(level.components.back());
}

}  // namespace

CShareFoldCombo::CShareFoldCombo(QWidget* parent) : QComboBox(parent) {
    setObjectName("shareFoldCombo");
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || index >= static_cast<int>(levels_.size()))
            return;
        if (onChosen)
            onChosen(levels_[static_cast<std::size_t>(index)]);
    });
}

void CShareFoldCombo::SetPath(const SharePath& path) {
    static const QFileIconProvider icons;
    path_ = path;
    levels_.clear();
    for (SharePath level = path;; level = level.Parent()) {
        levels_.insert(levels_.begin(), level);
        if (level.IsServerRoot())
            break;
    }
    clear();
    for (std::size_t depth = 0; depth < levels_.size(); ++depth) {
        const SharePath& level = levels_[depth];
        const QString indent(static_cast<int>(depth) * 2, QLatin1Char(' '));
        addItem(icons.icon(depth == 0 ? QFileIconProvider::Network : QFileIconProvider::Folder),
                indent + LevelText(level), QString::fromStdString(level.Unc()));
    }
    setCurrentIndex(count() - 1);
}

SharePath CShareFoldCombo::SelectedPath() const {
    const int index = currentIndex();
    if (index < 0 || index >= static_cast<int>(levels_.size()))
        return path_;
    return levels_[static_cast<std::size_t>(index)];
}

}  // namespace shares
