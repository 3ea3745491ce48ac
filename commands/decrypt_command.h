#pragma once
#include <string>
#include <vector>

#include "commands/collaborators.h"
#include "commands/encrypt_command.h"

namespace commands {

inline constexpr const char* kSelectToDecryptText = "请选择要解密的文件！";

// Queueing decryptions into the folder the left pane shows. The buttons, the right list's
// context menu, rows dragged to the left pane, Enter and the double-click on an encrypted file,
// and the decryption wizard come here.
class DecryptCommand {
  public:
    DecryptCommand(const Places& places, DecryptionQueue& queue);

    // Queues `items` for decryption into the left folder. Refused when a bound is exceeded (the
    // user is told) or when the queue took nothing (no encrypted file among them).
    Outcome Decrypt(const std::vector<std::string>& items);
    // The right local list's selection; an empty one is told "请选择要解密的文件！".
    Outcome DecryptSelection();
    // Decryptions filled elsewhere (the decryption wizard, the file manager's requests after
    // their rules).
    Outcome Submit(const engine::CryptRequest& filled, Requester requester = Requester::Window);

  private:
    const Places& places_;
    DecryptionQueue& queue_;
};

}  // namespace commands
