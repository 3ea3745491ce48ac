#pragma once
#include <QPointer>
#include <functional>
#include <string>
#include <vector>

#include "commands/collaborators.h"
#include "shares/ui/share_dir_dlg.h"
#include "shares/ui/share_flod_list_ctrl.h"

namespace commands {
class Actions;
}
namespace panes {
class CRightPane;
}

namespace app {

// The share mode's parts inside the right pane; they go with the pane.
struct ShareModeParts {
    QPointer<shares::CShareDirDlg> bar;
    QPointer<shares::CShareFlodListCtrl> list;
};

// The share of share mode as the commands see it: the share list's connection, folder
// ("smb://server[:port]/share/dir") and selected encrypted files.
class ShareModePlace : public commands::SharePlace {
  public:
    void Attach(const ShareModeParts& parts) { parts_ = parts; }
    bool Connected() const override;
    bool AtRoot() const override;
    std::string Folder() const override;
    std::vector<std::string> Selection() const override;

  private:
    ShareModeParts parts_;
};

// Builds the share bar and the share list, puts them into the right pane's share mode and wires
// them: the mode box switches the pane, the list's encrypted files are decrypted by the actions
// `actions` gives (into the left folder), rows dragged out are the right pane's rows.
ShareModeParts InstallShareMode(panes::CRightPane& right,
                                std::function<commands::Actions*()> actions);

}  // namespace app
