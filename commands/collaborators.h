// What the commands ask of the windows. The Qt layer implements each interface (dialogs, panes,
// jobs with progress dialogs); tests implement them with recording fakes.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "commands/right_pane_mode.h"
#include "engine/crypt_request.h"

namespace commands {

// The places the panes show and what is selected in them.
class Places {
  public:
    virtual ~Places() = default;
    virtual RightPaneMode Mode() const = 0;
    // The left pane's folder (without trailing "/"; empty when none is shown).
    virtual std::string LeftFolder() const = 0;
    // Full paths of the selected rows of the left list / of the right local list, in list order.
    virtual std::vector<std::string> LeftSelection() const = 0;
    virtual std::vector<std::string> RightSelection() const = 0;
    // The folder of the right local list (the encryption box side), without trailing "/".
    virtual std::string BoxFolder() const = 0;
};

// The share of share mode: whether one is connected, whether its root is shown, its folder
// (without trailing "/") and the encrypted files selected in it.
class SharePlace {
  public:
    virtual ~SharePlace() = default;
    virtual bool Connected() const = 0;
    virtual bool AtRoot() const = 0;
    virtual std::string Folder() const = 0;
    virtual std::vector<std::string> Selection() const = 0;
};

// Who made a request: the program's own windows, or the file manager and second starts (whose
// user is told by a desktop notification when the result is there).
enum class Requester { Window, Outside };

// The recipient choice: true with the chosen recipient text (tokens joined by ";") in `tokens`,
// false when the user cancelled.
class RecipientChoice {
  public:
    virtual ~RecipientChoice() = default;
    virtual bool Choose(std::string& tokens) = 0;
};

// Puts the recipients named by `tokens` into the request (groups expanded, recent recipients
// recorded). False when they do not all fit: the user has been told, nothing may be encrypted.
class RecipientResolution {
  public:
    virtual ~RecipientResolution() = default;
    virtual bool Resolve(const std::string& tokens, engine::CryptRequest& request) = 0;
};

// Starts an encryption job with its progress dialog.
class EncryptionJobs {
  public:
    virtual ~EncryptionJobs() = default;
    virtual void Start(const engine::CryptRequest& request, Requester requester) = 0;
};

// What a request waits for in the settings sheet until the user has set his own identity.
enum class ParkedKind {
    Encrypt,     // an encryption as it stands
    Recipients,  // the recipient choice of the file manager's "for other people", then encrypt
    Wizard,      // the encryption wizard (no request)
    Upload,      // an encryption followed by an FTP upload
};

// The settings sheet shown with a request parked in it; after OK it runs as it was made.
class IdentityParking {
  public:
    virtual ~IdentityParking() = default;
    // `request` is null for the wizard.
    virtual void Park(const engine::CryptRequest* request, ParkedKind kind,
                      Requester requester) = 0;
};

// The decryption task queue; true when at least one task was added.
class DecryptionQueue {
  public:
    virtual ~DecryptionQueue() = default;
    virtual bool Add(const engine::CryptRequest& request, Requester requester) = 0;
};

// The FTP session's transfers of FTP mode. Each refuses (and tells the user) what it cannot do:
// not connected, a transfer running, an empty selection.
class FtpTransfers {
  public:
    virtual ~FtpTransfers() = default;
    // Encrypts the left selection into one archive and uploads it.
    virtual void UploadEncryptedSelection(const std::vector<std::string>& paths, bool toSelf) = 0;
    // Uploads the left selection unchanged.
    virtual void UploadPlainSelection(const std::vector<std::string>& paths) = 0;
    // Encrypts files dropped from the file manager and uploads them.
    virtual void UploadDropped(const std::vector<std::string>& paths, bool toSelf) = 0;
    // Downloads the remote selection into the left folder, decrypting the encrypted files.
    virtual void DownloadSelected() = 0;
};

// Opens a plain file with the desktop's program.
class FileOpener {
  public:
    virtual ~FileOpener() = default;
    virtual void Open(const std::string& path) = 0;
};

// Asks for a new name (the dialog "输入新名称"); nullopt when cancelled.
class NamePrompt {
  public:
    virtual ~NamePrompt() = default;
    virtual std::optional<std::string> Ask(const std::string& current) = 0;
    // Asks for the name of a new folder (the same dialog in its new-folder form).
    virtual std::optional<std::string> AskNewFolder() { return Ask(std::string()); }
};

}  // namespace commands
