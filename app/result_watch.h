#pragma once
#include <QObject>
#include <QPointer>
#include <set>
#include <string>

#include "app/desktop_notifier.h"

namespace engine {
class CProgressDlg;
}

namespace app {

// The names in a folder now (empty when it cannot be read).
std::set<std::string> FolderNames(const std::string& folder);

// Watches one job started from outside the main window through its progress dialog. When the
// dialog goes (the job is over) and the job was not cancelled and left a new entry in its
// result folder, the user is told where the result is. Owned by the dialog.
class ResultWatch : public QObject {
  public:
    ResultWatch(engine::CProgressDlg* dialog, bool encryption, std::string folder,
                std::set<std::string> before, DesktopNotifier* notifier);
    ~ResultWatch() override;

  private:
    bool encryption_;
    std::string folder_;
    std::set<std::string> before_;
    QPointer<DesktopNotifier> notifier_;
    bool cancelled_ = false;
};

}  // namespace app
