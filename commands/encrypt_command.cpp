/*
 * Turns selections and requests filled elsewhere into encryption jobs. Encrypt checks the item
 * list, takes the readers (the own address, or people from the recipient choice), builds an engine
 * request aimed at OutputFolder, resolves the recipients and hands it to Submit. Submit starts the
 * job, or parks the request when no own address is configured. EncryptSelection and
 * EncryptSelectionByMenu read the encryption rule to choose one by one or packed, and run the
 * share checks first. Each entry point loads the configuration again, so changed settings apply
 * from the next call.
 */
#include "commands/encrypt_command.h"

#include <filesystem>

#include "engine/pipeline/pipeline_messages.h"
#include "platform/message_box.h"
#include "store/config_store.h"

namespace commands {
namespace {

// The name of the archive a packed selection goes into: the last item's name.
std::string ArchiveName(const std::string& lastItem) {
    // A path ending with "/" has no filename, so its parent is taken: "/data/docs/" gives "docs"
    // and the archive "docs.zip.P7M".
    std::filesystem::path path(lastItem);
    if (!path.has_filename())
        path = path.parent_path();
    return path.filename().string() + ".zip" + ".P7M";
}

}  // namespace

EncryptCommand::EncryptCommand(const Places& places, const SharePlace& share,
                               RecipientChoice& recipients, RecipientResolution& resolution,
                               EncryptionJobs& jobs, IdentityParking& parking)
    : places_(places),
      share_(share),
      recipients_(recipients),
      resolution_(resolution),
      jobs_(jobs),
      parking_(parking) {}

std::string EncryptCommand::OutputFolder() const {
    switch (places_.Mode()) {
        case RightPaneMode::LocalBox:
            return places_.BoxFolder();
        case RightPaneMode::Share:
            return share_.Folder();
        default:
            return {};
    }
}

bool EncryptCommand::ShareChecksPass(bool tell) const {
    if (places_.Mode() != RightPaneMode::Share)
        return true;
    if (!share_.Connected()) {
        if (tell)
            platform::ShowMessageBox(kShareNotConnectedText);
        return false;
    }
    if (share_.AtRoot()) {
        if (tell)
            platform::ShowMessageBox(kShareRootText);
        return false;
    }
    return true;
}

Outcome EncryptCommand::Encrypt(const std::vector<std::string>& items, Readers readers,
                                bool packed) {
    if (items.empty())
        return Outcome::Refused;
    // The engine's item limit is checked before any configuration is loaded or question asked, so
    // an oversized list is refused with one message.
    if (items.size() > static_cast<std::size_t>(engine::kMaxRequestItems)) {
        platform::ShowMessageBox(engine::kTooManyItemsText);
        return Outcome::Refused;
    }
    store::ConfigStore config;
    config.LoadConfig();

    // Readers::Self keeps the own address as the only reader; with Chosen, recipients_.Choose
    // works on this string, and a false return ends the command as Cancelled before any request
    // exists.
    std::string recipients = config.SelfAddress;
    if (readers == Readers::Chosen && !recipients_.Choose(recipients))
        return Outcome::Cancelled;

    const RightPaneMode mode = places_.Mode();
    const std::string output = OutputFolder();
    auto request = engine::NewRequest();
    request->Kind = engine::kKindInternal;
    request->Origin = static_cast<int>(mode);
    // A request that waits for the own identity is settled again by the settings sheet, which
    // keeps it in the encryption box only when it is marked so.
    request->ToBox = mode == RightPaneMode::LocalBox ? 1 : 0;
    request->SetOwnIdentity(config.SelfAddress);
    for (const std::string& item : items) {
        // An item the request cannot hold refuses the whole command, naming that item; no partial
        // request is submitted.
        if (!request->AddItem(item)) {
            platform::ShowMessageBox(std::string(kPathTooLongText) + item);
            return Outcome::Refused;
        }
    }
    request->Pack = packed ? 1 : 0;
    std::string target = output;
    if (packed) {
        const std::string name = ArchiveName(items.back());
        // With output "/box" and last item "/home/a/report.txt" the target is
        // "/box/report.txt.zip.P7M"; with output "/" no second slash is added; an empty output
        // leaves the target empty.
        target = output.empty() ? std::string() : (output == "/" ? "/" : output + "/") + name;
    }
    if (!request->SetTarget(target)) {
        platform::ShowMessageBox(std::string(kPathTooLongText) + target);
        return Outcome::Refused;
    }
    // A failed resolution ends the command as Refused without a message from this method.
    if (!resolution_.Resolve(recipients, *request))
        return Outcome::Refused;
    return Submit(*request);
}

Outcome EncryptCommand::EncryptSelection(Readers readers) {
    if (!ShareChecksPass(true))
        return Outcome::Refused;
    store::ConfigStore config;
    config.LoadConfig();
    const std::vector<std::string> items = places_.LeftSelection();
    if (config.EncryptRule == 0)
        return Encrypt(items, readers, false);
    if (items.empty()) {
        platform::ShowMessageBox(kSelectToEncryptText);
        return Outcome::Refused;
    }
    return Encrypt(items, readers, true);
}

Outcome EncryptCommand::EncryptSelectionByMenu() {
    store::ConfigStore config;
    config.LoadConfig();
    // With a packing rule the menu behaves exactly like EncryptSelection for chosen readers; one
    // by one, the share checks run silently and an empty selection goes on to Encrypt, which
    // refuses it.
    if (config.EncryptRule != 0)
        return EncryptSelection(Readers::Chosen);
    if (!ShareChecksPass(false))
        return Outcome::Refused;
    return Encrypt(places_.LeftSelection(), Readers::Chosen, false);
}

Outcome EncryptCommand::Submit(const engine::CryptRequest& filled, Requester requester) {
    store::ConfigStore config;
    config.LoadConfig();
    // An empty own address parks the request with its requester instead of starting it.
    if (config.SelfAddress.empty()) {
        parking_.Park(&filled, ParkedKind::Encrypt, requester);
        return Outcome::Parked;
    }
    jobs_.Start(filled, requester);
    return Outcome::Started;
}

}  // namespace commands
