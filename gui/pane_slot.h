#pragma once
#include <QSize>
#include <QWidget>
#include <optional>
#include <string>

namespace gui {

// What the main frame needs of each of its two panes. The file panes implement it; until they
// exist the frame shows PlaceholderPane.
class PaneWidget : public QWidget {
  public:
    using QWidget::QWidget;

    virtual void SetFolder(const std::string& folder) = 0;
    virtual std::string Folder() const = 0;
    // Reads the folder again (after a job changed it).
    virtual void Reload() = 0;
    // Client sizes of the folder tree and the file list, for the window layout; nullopt when the
    // pane has no such part.
    virtual std::optional<QSize> TreeSize() const { return std::nullopt; }
    virtual std::optional<QSize> ListSize() const { return std::nullopt; }
};

}  // namespace gui
