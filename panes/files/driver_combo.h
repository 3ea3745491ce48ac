#pragma once
#include <QComboBox>
#include <functional>
#include <string>
#include <vector>

namespace panes {

// The place box of the pane headers: the mount points, and below the one that holds the current
// folder the chain of folders down to it, indented by depth. Choosing an entry calls `onChosen`
// with its folder.
class CDriverCombo : public QComboBox {
  public:
    explicit CDriverCombo(QWidget* parent = nullptr);

    // Rebuilds the box for `folder` and selects its entry (without calling `onChosen`).
    void InitCombox(const std::string& folder);
    // The folder of the selected entry.
    std::string SelectedPath() const;
    // Mount points to offer; default: those of the running system.
    void SetMountPoints(std::vector<std::string> points) { mountPoints_ = std::move(points); }

    std::function<void(const std::string& folder)> onChosen;

  private:
    std::vector<std::string> mountPoints_;
    bool filling_ = false;
};

}  // namespace panes
