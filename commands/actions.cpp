/*
 * Routes each user gesture to a command chosen by the right pane's mode. In FTP mode the work goes
 * to FtpTransfers, and otherwise to the local EncryptCommand or DecryptCommand. Drops read the
 * configuration anew on each call to pick the readers, so a changed drop setting applies to the
 * next drop. FTP transfers report their own refusals to the user, so their branches return
 * Started. The other branches return whatever the local command decided.
 */
#include "commands/actions.h"

#include "platform/message_box.h"
#include "store/config_store.h"

namespace commands {
namespace {

// The reader a drop encrypts for, by the setting "鼠标拖放加密时".
Readers DropReaders() {
    store::ConfigStore config;
    config.LoadConfig();
    // A nonzero MouseDropSetup encrypts for the user himself; zero lets the user choose the
    // recipients.
    return config.MouseDropSetup ? Readers::Self : Readers::Chosen;
}

}  // namespace

Actions::Actions(const Collaborators& with)
    : with_(with),
      encrypt_(with.places, with.share, with.recipients, with.resolution, with.jobs, with.parking),
      decrypt_(with.places, with.decryptions) {}

Outcome Actions::EncryptSelection(Readers readers) {
    switch (with_.places.Mode()) {
        case RightPaneMode::Ftp:
            with_.ftp.UploadEncryptedSelection(with_.places.LeftSelection(),
                                               readers == Readers::Self);
            return Outcome::Started;
        case RightPaneMode::None:
        case RightPaneMode::LocalBox:
        case RightPaneMode::Share:
            return encrypt_.EncryptSelection(readers);
    }
    // This is reached only when Mode returns a value outside the listed cases.
    return Outcome::Refused;
}

Outcome Actions::DecryptSelection() {
    switch (with_.places.Mode()) {
        case RightPaneMode::Ftp:
            // Started means only that the work was handed over. A refusal, such as not being
            // connected, is shown to the user by the transfer itself.
            with_.ftp.DownloadSelected();
            return Outcome::Started;
        case RightPaneMode::Share: {
            // The share list's selection; the local list's is not the user's here.
            const std::vector<std::string> items = with_.share.Selection();
            if (items.empty()) {
                platform::ShowMessageBox(kSelectToDecryptText);
                return Outcome::Refused;
            }
            return decrypt_.Decrypt(items);
        }
        case RightPaneMode::None:
        case RightPaneMode::LocalBox:
            return decrypt_.DecryptSelection();
    }
    return Outcome::Refused;
}

Outcome Actions::LeftRowsDropped(bool ctrl) {
    const bool ftp = with_.places.Mode() == RightPaneMode::Ftp;
    // A Ctrl drop outside FTP mode is refused outright and does not fall back to encryption.
    if (ctrl) {
        if (!ftp)
            return Outcome::Refused;
        with_.ftp.UploadPlainSelection(with_.places.LeftSelection());
        return Outcome::Started;
    }
    return EncryptSelection(DropReaders());
}

Outcome Actions::FilesDropped(const std::vector<std::string>& paths) {
    if (paths.empty())
        return Outcome::Refused;
    const Readers readers = DropReaders();
    if (with_.places.Mode() == RightPaneMode::Ftp) {
        with_.ftp.UploadDropped(paths, readers == Readers::Self);
        return Outcome::Started;
    }
    // Files from the file manager need a share folder to go to as much as the left rows do.
    if (!encrypt_.ShareChecksPass(true))
        return Outcome::Refused;
    store::ConfigStore config;
    config.LoadConfig();
    // The configuration is loaded again here, so the encryption rule in force is the one stored at
    // the moment of the drop.
    return encrypt_.Encrypt(paths, readers, config.EncryptRule != 0);
}

Outcome Actions::LeftMenuEncrypt() {
    if (with_.places.Mode() == RightPaneMode::Ftp) {
        // An upload from the menu always goes to chosen people (toSelf false), while a drop
        // follows the drop setting.
        with_.ftp.UploadEncryptedSelection(with_.places.LeftSelection(), false);
        return Outcome::Started;
    }
    return encrypt_.EncryptSelectionByMenu();
}

Outcome Actions::OpenEncrypted(const std::string& path) {
    // A single path is passed straight to Decrypt, so the empty-selection check does not apply.
    return decrypt_.Decrypt({path});
}

}  // namespace commands
