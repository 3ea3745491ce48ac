/*
 * Opens the recipient dialog, either for plain choosing or with a request pending, and reports
 * whether the user confirmed it.
 */
#include "panes/recipients/choose_recipients.h"

#include "panes/recipients/encrypt_config_dlg.h"

namespace panes {

bool ChooseRecipients(QWidget* parent, std::string& chosenRecipients, int useUnifiedSettings) {
    // With unified settings the text already in chosenRecipients is taken as it is and no dialog
    // appears.
    if (useUnifiedSettings == 1)
        return true;
    DuzazEncryptConfigDlg dialog(parent, chosenRecipients);
    return dialog.exec() == QDialog::Accepted;
}

bool EncryptForOthers(QWidget* parent, const engine::CryptRequest& request,
                      std::string& chosenRecipients, EncryptionStarter start) {
    DuzazEncryptConfigDlg dialog(parent, chosenRecipients);
    dialog.SetPendingRequest(request, std::move(start));
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace panes
