/*
 * Puts the share list and its bar into the right pane's share mode and connects their callbacks to
 * the pane and to the commands. ShareModePlace reads the same parts that InstallShareMode returns,
 * and exposes the list's state to the commands.
 */
#include "app/share_mode.h"

#include <QMimeData>

#include "commands/actions.h"
#include "panes/files/dir_list_ctrl.h"
#include "panes/files/right_pane.h"
#include "platform/message_box.h"

namespace app {

bool ShareModePlace::Connected() const {
    // A place never attached, or whose list has been deleted, reads as not connected, and every
    // query below gives its empty answer.
    return parts_.list && parts_.list->Connected();
}

bool ShareModePlace::AtRoot() const {
    return Connected() && parts_.list->current().IsServerRoot();
}

std::string ShareModePlace::Folder() const {
    return parts_.list ? parts_.list->FolderUrl() : std::string();
}

std::vector<std::string> ShareModePlace::Selection() const {
    return parts_.list ? parts_.list->SelectedEncrypted() : std::vector<std::string>{};
}

ShareModeParts InstallShareMode(panes::CRightPane& right,
                                std::function<commands::Actions*()> actions) {
    auto* list = new shares::CShareFlodListCtrl;
    auto* bar = new shares::CShareDirDlg(list);
    right.SetModeParts(panes::RightPage::Share, bar, list);

    // The callbacks hold weak pointers, so one that fires after the pane is gone does nothing.
    QPointer<panes::CRightPane> pane(&right);
    bar->onModeChosen = [pane](int index) {
        // The bar's index is cast straight to panes::RightPage, so the mode box's order must
        // follow that enum.
        if (pane)
            pane->SwitchMode(static_cast<panes::RightPage>(index));
    };
    bar->onOnlyEncrypted = [pane](bool only) {
        if (pane)
            pane->localList()->SetOnlyEncrypted(only);
    };
    list->onDecrypt = [actions](const std::vector<std::string>& urls) {
        // The actions are fetched on each decrypt rather than captured once, and may not exist
        // yet.
        commands::Actions* act = actions();
        if (act == nullptr)
            return;
        if (urls.empty()) {
            platform::ShowMessageBox(commands::kSelectToDecryptText);
            return;
        }
        act->decrypt().Decrypt(urls);
    };
    // Rows dragged to the left pane are decrypted there as the right pane's rows.
    list->dragData = [] {
        auto* data = new QMimeData;
        data->setData(QString::fromUtf8(panes::kPaneRowsMime), QByteArray("right"));
        return data;
    };
    QPointer<shares::CShareFlodListCtrl> shown(list);
    right.refreshShare = [shown] {
        // Only a connected list below the server root is refreshed.
        if (shown && shown->Connected() && !shown->current().IsServerRoot())
            shown->Refresh();
    };
    return {bar, list};
}

}  // namespace app
