// Stand-ins for the collaborators of the main window's actions, answered from the test.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commands/collaborators.h"

namespace apptest {

// The recipient choice: `answer` fills the tokens and says whether the user confirmed; without
// an answer the user cancels.
struct ScriptedRecipientChoice : commands::RecipientChoice {
    std::function<bool(std::string& tokens)> answer;
    int asked = 0;
    bool Choose(std::string& tokens) override {
        ++asked;
        return answer ? answer(tokens) : false;
    }
};

// The share of share mode, as the test sets it.
struct ScriptedShare : commands::SharePlace {
    bool connected = false;
    bool atRoot = false;
    std::string folder;
    std::vector<std::string> selection;
    bool Connected() const override { return connected; }
    bool AtRoot() const override { return atRoot; }
    std::string Folder() const override { return folder; }
    std::vector<std::string> Selection() const override { return selection; }
};

// The new-name prompt: `answer` gets the current name.
struct ScriptedNamePrompt : commands::NamePrompt {
    std::function<std::optional<std::string>(const std::string& current)> answer;
    std::optional<std::string> Ask(const std::string& current) override {
        return answer ? answer(current) : std::nullopt;
    }
};

// Requests handed to a job or parked, passed on to the test; who asked for each job.
struct CaughtRequests : commands::EncryptionJobs, commands::IdentityParking {
    std::function<void(const engine::CryptRequest&)> started;
    std::function<void(const engine::CryptRequest&)> parked;
    std::vector<commands::Requester> requesters;
    void Start(const engine::CryptRequest& request, commands::Requester requester) override {
        requesters.push_back(requester);
        if (started)
            started(request);
    }
    void Park(const engine::CryptRequest* request, commands::ParkedKind,
              commands::Requester) override {
        if (parked && request != nullptr)
            parked(*request);
    }
};

}  // namespace apptest
