// Collaborators of the commands that record what they are asked and answer from the test.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "commands/actions.h"

namespace commandtest {

// What a request carried, copied when it was handed over.
struct Seen {
    int kind = 0;
    int pack = 0;
    int origin = 0;
    int toBox = 0;
    std::string own;
    std::string target;
    std::vector<std::string> items;
    std::vector<std::string> recipients;
    // The defaulted comparison lets a test compare a whole recorded request with one EXPECT_EQ and
    // see the fields in the failure message.
    bool operator==(const Seen&) const = default;
};
Seen SeenOf(const engine::CryptRequest& request);

// Answers each Places query straight from its public fields, which a test sets before it runs a
// command. The defaults describe a local box pane with empty selections.
struct FakePlaces : commands::Places {
    commands::RightPaneMode mode = commands::RightPaneMode::LocalBox;
    std::string leftFolder = "/home/u/plain";
    std::vector<std::string> left;
    std::vector<std::string> right;
    std::string box = "/home/u/box";

    commands::RightPaneMode Mode() const override { return mode; }
    std::string LeftFolder() const override { return leftFolder; }
    std::vector<std::string> LeftSelection() const override { return left; }
    std::vector<std::string> RightSelection() const override { return right; }
    std::string BoxFolder() const override { return box; }
};

// By default the share is connected, not at its root, and has an empty selection, so a test only
// changes the field its case is about.
struct FakeShare : commands::SharePlace {
    bool connected = true;
    bool atRoot = false;
    std::string folder = "/share/docs";
    std::vector<std::string> selection;

    bool Connected() const override { return connected; }
    bool AtRoot() const override { return atRoot; }
    std::string Folder() const override { return folder; }
    std::vector<std::string> Selection() const override { return selection; }
};

// Every call of every collaborator, in order, as one line of text (requests from outside marked
// "outside"); the requests in `requests`.
struct Recorder : commands::RecipientChoice,
                  commands::RecipientResolution,
                  commands::EncryptionJobs,
                  commands::IdentityParking,
                  commands::DecryptionQueue,
                  commands::FtpTransfers {
    std::vector<std::string> calls;
    std::vector<Seen> requests;
    std::optional<std::string> chosen = "bob@example.com";  // nullopt: the user cancels
    bool resolves = true;
    bool queueTakes = true;

    bool Choose(std::string& tokens) override;
    bool Resolve(const std::string& tokens, engine::CryptRequest& request) override;
    void Start(const engine::CryptRequest& request, commands::Requester requester) override;
    void Park(const engine::CryptRequest* request, commands::ParkedKind kind,
              commands::Requester requester) override;
    bool Add(const engine::CryptRequest& request, commands::Requester requester) override;
    void UploadEncryptedSelection(const std::vector<std::string>& paths, bool toSelf) override;
    void UploadPlainSelection(const std::vector<std::string>& paths) override;
    void UploadDropped(const std::vector<std::string>& paths, bool toSelf) override;
    void DownloadSelected() override;

    // The same Recorder fills all six collaborator roles after the two fakes, so its single calls
    // list shows the order of calls across every role.
    commands::Collaborators With(const FakePlaces& places, const FakeShare& share) {
        return {places, share, *this, *this, *this, *this, *this, *this};
    }
};

}  // namespace commandtest
