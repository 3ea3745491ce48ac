#pragma once
#include <QComboBox>
#include <functional>

#include "shares/share_path.h"

namespace shares {

// The item data role of an entry's depth (0 for the server root).
inline constexpr int kDepthRole = Qt::UserRole + 1;

// The path box of the connected share bar: one entry per level from the server root to the
// current folder, each indented by its depth in the drop-down; choosing an entry goes there.
class CShareFoldCombo : public QComboBox {
  public:
    explicit CShareFoldCombo(QWidget* parent = nullptr);

    // Rebuilds the chain for `path` and selects its deepest level.
    void SetPath(const SharePath& path);
    // The level chosen (the deepest after SetPath).
    SharePath SelectedPath() const;
    const SharePath& path() const { return path_; }

    // Called with the level the user chose.
    std::function<void(const SharePath&)> onChosen;

  private:
    SharePath path_;
    std::vector<SharePath> levels_;
};

}  // namespace shares
