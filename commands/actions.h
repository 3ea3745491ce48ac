#pragma once
#include <string>
#include <vector>

#include "commands/collaborators.h"
#include "commands/decrypt_command.h"
#include "commands/encrypt_command.h"

namespace commands {

// The collaborators the commands are built with; the program passes its windows, tests their
// recording fakes.
struct Collaborators {
    const Places& places;
    const SharePlace& share;
    RecipientChoice& recipients;
    RecipientResolution& resolution;
    EncryptionJobs& jobs;
    IdentityParking& parking;
    DecryptionQueue& decryptions;
    FtpTransfers& ftp;
};

// The user's actions on the selections of the panes, each one meaning whatever gesture asks for
// it: the action buttons, the drops, the context menus and the keys call these, and they hand
// the work to the command of the right pane's mode (the encryption box and the share encrypt
// and decrypt locally, FTP mode uploads and downloads).
class Actions {
  public:
    explicit Actions(const Collaborators& with);

    // "加密给自己" / "加密给...": the left selection for the user himself or for chosen people.
    Outcome EncryptSelection(Readers readers);
    // "解密文件": the right selection into the left folder (FTP mode: downloaded first).
    Outcome DecryptSelection();
    // Rows of the left list dropped on a right list: encrypted for the reader the drop setting
    // names; with Ctrl held, uploaded unchanged in FTP mode (and nothing elsewhere).
    Outcome LeftRowsDropped(bool ctrl);
    // Files from the file manager dropped on a right list: encrypted for the reader the drop
    // setting names, by the encryption rule (FTP mode: each uploaded encrypted).
    Outcome FilesDropped(const std::vector<std::string>& paths);
    // The left list's context menu: "文件加密->", in FTP mode "上传" (for chosen people).
    Outcome LeftMenuEncrypt();
    // Enter or a double-click on an encrypted file of a list: decrypted into the left folder.
    Outcome OpenEncrypted(const std::string& path);

    EncryptCommand& encrypt() { return encrypt_; }
    DecryptCommand& decrypt() { return decrypt_; }

  private:
    Collaborators with_;
    EncryptCommand encrypt_;
    DecryptCommand decrypt_;
};

}  // namespace commands
