#pragma once
#include <string>
#include <vector>

#include "commands/collaborators.h"

namespace commands {

inline constexpr const char* kSelectToEncryptText = "请选择要加密的文件！";
inline constexpr const char* kPathTooLongText = "路径过长，无法处理：";
inline constexpr const char* kShareNotConnectedText = "请先连接共享目录！";
inline constexpr const char* kShareRootText = "共享目录的根目录不可操作！";

// How a command ended.
enum class Outcome {
    Started,    // the job (or the queue) has the request
    Parked,     // the request waits in the settings sheet for the own identity
    Cancelled,  // the user cancelled a question
    Refused,    // nothing to do, or a rule refused it (the user was told where it matters)
};

// Whether a selection is encrypted for the user himself or for people he chooses.
enum class Readers { Self, Chosen };

// Encrypting files into the right pane's place: the local encryption box, or the share's folder
// in share mode. Every gesture that encrypts local files (the buttons, the drops, the context
// menu, the files dropped from the file manager) and the wizard come here.
class EncryptCommand {
  public:
    EncryptCommand(const Places& places, const SharePlace& share, RecipientChoice& recipients,
                   RecipientResolution& resolution, EncryptionJobs& jobs, IdentityParking& parking);

    // Encrypts `items` (full paths, in order) one by one (packed false) or into one archive
    // named after the last item (packed true) into the right pane's folder.
    Outcome Encrypt(const std::vector<std::string>& items, Readers readers, bool packed);

    // The left selection by the encryption rule, after the share checks in share mode: one by
    // one (an empty selection does nothing) or packed (an empty one is told
    // "请选择要加密的文件！").
    Outcome EncryptSelection(Readers readers);

    // The left list's context menu "文件加密->": for chosen people; one by one without telling
    // why the share refuses, packed like EncryptSelection.
    Outcome EncryptSelectionByMenu();

    // A request filled elsewhere (the encryption wizard, the file manager's requests after their
    // rules): started when the own identity is set, else parked in the settings sheet.
    Outcome Submit(const engine::CryptRequest& filled, Requester requester = Requester::Window);

    // The share checks before an encryption in share mode: true when it may go on. With `tell`
    // the reason for stopping is shown.
    bool ShareChecksPass(bool tell) const;

    // The folder encrypted output goes to (without trailing "/"): the encryption box's folder,
    // the share's folder in share mode, else empty.
    std::string OutputFolder() const;

  private:
    const Places& places_;
    const SharePlace& share_;
    RecipientChoice& recipients_;
    RecipientResolution& resolution_;
    EncryptionJobs& jobs_;
    IdentityParking& parking_;
};

}  // namespace commands
