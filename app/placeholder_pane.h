#pragma once
#include <QString>

#include "app/pane_slot.h"

class QLabel;
class QListWidget;

namespace app {

// A stand-in for a file pane while the real panes are not built: it says so, names its folder
// and lists the folder's entries (reloaded on request), nothing more.
class PlaceholderPane : public PaneWidget {
  public:
    PlaceholderPane(const QString& role, QWidget* parent = nullptr);

    void SetFolder(const std::string& folder) override;
    std::string Folder() const override { return folder_; }
    void Reload() override;

    QListWidget* entries() const { return entries_; }

  private:
    std::string folder_;
    QLabel* folderLabel_ = nullptr;
    QListWidget* entries_ = nullptr;
};

}  // namespace app
