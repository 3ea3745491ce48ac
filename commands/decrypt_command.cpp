/*
 * Builds a decryption CryptRequest from a list of paths and the left pane's folder and hands it to
 * the DecryptionQueue. Each bound is checked before anything is queued. A refusal for a bound
 * shows a message box naming the cause, so callers only act on the Outcome.
 */
#include "commands/decrypt_command.h"

#include "engine/pipeline/pipeline_messages.h"
#include "platform/message_box.h"

namespace commands {

DecryptCommand::DecryptCommand(const Places& places, DecryptionQueue& queue)
    : places_(places), queue_(queue) {}

Outcome DecryptCommand::Decrypt(const std::vector<std::string>& items) {
    // The count is checked before any item is added, so a list of kMaxRequestItems + 1 paths is
    // refused as a whole.
    if (items.size() > static_cast<std::size_t>(engine::kMaxRequestItems)) {
        platform::ShowMessageBox(engine::kTooManyItemsText);
        return Outcome::Refused;
    }
    auto request = engine::NewRequest();
    request->Kind = engine::kKindDecrypt;
    for (const std::string& item : items) {
        // The first path that AddItem rejects ends the request and is shown after
        // kPathTooLongText. Nothing is queued.
        if (!request->AddItem(item)) {
            platform::ShowMessageBox(std::string(kPathTooLongText) + item);
            return Outcome::Refused;
        }
    }
    // The target is the left folder as it is at the moment of the call.
    const std::string folder = places_.LeftFolder();
    if (!request->SetTarget(folder)) {
        platform::ShowMessageBox(std::string(kPathTooLongText) + folder);
        return Outcome::Refused;
    }
    return Submit(*request);
}

Outcome DecryptCommand::DecryptSelection() {
    const std::vector<std::string> items = places_.RightSelection();
    if (items.empty()) {
        platform::ShowMessageBox(kSelectToDecryptText);
        return Outcome::Refused;
    }
    return Decrypt(items);
}

Outcome DecryptCommand::Submit(const engine::CryptRequest& filled, Requester requester) {
    // Refused here means the queue took no task, for example when none of the items is an
    // encrypted file.
    return queue_.Add(filled, requester) ? Outcome::Started : Outcome::Refused;
}

}  // namespace commands
