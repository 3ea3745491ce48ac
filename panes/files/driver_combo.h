#pragma once
#include <QComboBox>
#include <functional>
#include <string>
#include <vector>

#include "panes/files/place_chain.h"

namespace panes {

inline constexpr const char* kNoSuchFolderText = "找不到文件夹：";

// The place box of the pane headers: the mount points, and below the one that holds the current
// folder the chain of folders down to it, indented by depth; then the user's standard folders
// and the desktop's bookmarks. Choosing an entry calls `onChosen` with its folder. The box is
// editable: its field shows the current folder's path, completes typed folder names, and Enter
// goes to the typed folder ("~" is the home folder); a typed path that is no folder is refused
// with its path named and the field shows the current folder again.
class CDriverCombo : public QComboBox {
  public:
    explicit CDriverCombo(QWidget* parent = nullptr);

    // Rebuilds the box for `folder` and selects its entry (without calling `onChosen`).
    void InitCombox(const std::string& folder);
    // The folder of the selected entry.
    std::string SelectedPath() const;
    // Mount points to offer; default: those of the running system.
    void SetMountPoints(std::vector<std::string> points) { mountPoints_ = std::move(points); }
    // Standard folders and bookmarks to offer; default: the running user's.
    void SetNamedPlaces(std::vector<NamedPlace> places) { namedPlaces_ = std::move(places); }
    // Goes to the path typed in the field (what Enter does).
    void GoToTypedPath();

    std::function<void(const std::string& folder)> onChosen;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    std::vector<std::string> mountPoints_;
    std::vector<NamedPlace> namedPlaces_;
    std::string folder_;
    bool filling_ = false;
};

}  // namespace panes
