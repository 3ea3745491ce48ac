// The main window's side of what the commands ask: the recipient dialog, the address book's
// resolution, the settings sheet holding a request, the encryption jobs, the decryption queue and
// FTP mode's transfers.
#pragma once
#include <QPointer>

#include "app/ftp_mode.h"
#include "commands/collaborators.h"

class QWidget;

namespace panes {
class CLeftPane;
}

namespace app {

class CEncryptDecryptSetup;
class CMainFrame;

// Stand-ins for the main window's own collaborators (tests); null: the window's own.
struct FrameCollaborators {
    commands::RecipientChoice* recipients = nullptr;
    commands::RecipientResolution* resolution = nullptr;
    commands::EncryptionJobs* jobs = nullptr;
    commands::IdentityParking* parking = nullptr;
    commands::DecryptionQueue* decryptions = nullptr;
    commands::FtpTransfers* ftp = nullptr;
    const commands::SharePlace* share = nullptr;
    commands::NamePrompt* names = nullptr;
    commands::FileOpener* opener = nullptr;
};

// The recipient dialog "选择可解密人" with the user's last choice; skipped when the settings
// say that one choice holds for all.
class DialogRecipientChoice : public commands::RecipientChoice {
  public:
    explicit DialogRecipientChoice(QWidget* parent) : parent_(parent) {}
    bool Choose(std::string& tokens) override;

  private:
    QWidget* parent_;
};

// The address book's resolution, refusing recipients that do not all fit.
class AddressBookResolution : public commands::RecipientResolution {
  public:
    bool Resolve(const std::string& tokens, engine::CryptRequest& request) override;
};

// The settings sheet with the request pending.
class SheetParking : public commands::IdentityParking {
  public:
    explicit SheetParking(CEncryptDecryptSetup& sheet) : sheet_(sheet) {}
    void Park(const engine::CryptRequest* request, commands::ParkedKind kind,
              commands::Requester requester) override;

  private:
    CEncryptDecryptSetup& sheet_;
};

// Encryption jobs with their progress dialogs; those of requests from outside tell the user
// when their result is there.
class FrameJobs : public commands::EncryptionJobs {
  public:
    explicit FrameJobs(CMainFrame& frame) : frame_(frame) {}
    void Start(const engine::CryptRequest& request, commands::Requester requester) override;

  private:
    CMainFrame& frame_;
};

// The task queue; decryptions from outside are watched for their result.
class FrameDecryptions : public commands::DecryptionQueue {
  public:
    explicit FrameDecryptions(CMainFrame& frame) : frame_(frame) {}
    bool Add(const engine::CryptRequest& request, commands::Requester requester) override;

  private:
    CMainFrame& frame_;
};

// The transfers of FTP mode's remote list (nothing once the list is gone).
class FtpModeTransfers : public commands::FtpTransfers {
  public:
    FtpModeTransfers(const FtpModeParts& parts, commands::RecipientChoice& recipients,
                     commands::RecipientResolution& resolution, commands::IdentityParking& parking)
        : parts_(parts), recipients_(recipients), resolution_(resolution), parking_(parking) {}
    void UploadEncryptedSelection(const std::vector<std::string>& paths, bool toSelf) override;
    void UploadPlainSelection(const std::vector<std::string>& paths) override;
    void UploadDropped(const std::vector<std::string>& paths, bool toSelf) override;
    void DownloadSelected() override;

  private:
    const FtpModeParts& parts_;
    commands::RecipientChoice& recipients_;
    commands::RecipientResolution& resolution_;
    commands::IdentityParking& parking_;
};

}  // namespace app
