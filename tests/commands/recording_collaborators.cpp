/*
 * Records each collaborator call the commands make as one short text line in calls, and turns each
 * request handed over into a Seen snapshot in requests, so tests compare plain strings and values.
 * The fields chosen, resolves and queueTakes script the answers of Choose, Resolve and Add. Choose
 * hands its tokens on, and Resolve splits them into recipients.
 */
#include "tests/commands/recording_collaborators.h"

namespace commandtest {
namespace {

// Joins with commas and no trailing one: {"a","b"} gives "a,b", and an empty list gives "".
std::string Joined(const std::vector<std::string>& paths) {
    std::string text;
    for (const std::string& path : paths)
        text += (text.empty() ? "" : ",") + path;
    return text;
}

// Appended to a call line, so a Requester::Outside call reads as, e.g., "start outside".
const char* Mark(commands::Requester requester) {
    return requester == commands::Requester::Outside ? " outside" : "";
}

}  // namespace

// Copies the request's fields and texts into plain values that tests compare with ==.
Seen SeenOf(const engine::CryptRequest& request) {
    Seen seen;
    seen.kind = request.Kind;
    seen.pack = request.Pack;
    seen.origin = request.Origin;
    seen.toBox = request.ToBox;
    seen.own = request.OwnIdentityText();
    seen.target = request.TargetText();
    for (int i = 0; i < request.ItemCount(); ++i)
        seen.items.push_back(request.ItemText(i));
    seen.recipients = request.RecipientList();
    return seen;
}

bool Recorder::Choose(std::string& tokens) {
    calls.push_back("choose");
    // With no chosen value the chooser counts as cancelled, and tokens is left untouched.
    if (!chosen)
        return false;
    tokens = *chosen;
    return true;
}

bool Recorder::Resolve(const std::string& tokens, engine::CryptRequest& request) {
    calls.push_back("resolve " + tokens);
    // The call is recorded even when failing, so tests see the attempt.
    if (!resolves)
        return false;
    // Splits on semicolons and skips empty pieces: "a;;b;" adds a and b, and an empty string adds
    // no recipient but still succeeds.
    std::size_t from = 0;
    while (from <= tokens.size()) {
        const std::size_t semicolon = tokens.find(';', from);
        const std::string token = tokens.substr(
            from, semicolon == std::string::npos ? std::string::npos : semicolon - from);
        if (!token.empty())
            request.AddRecipient(token);
        if (semicolon == std::string::npos)
            break;
        from = semicolon + 1;
    }
    return true;
}

void Recorder::Start(const engine::CryptRequest& request, commands::Requester requester) {
    calls.push_back(std::string("start") + Mark(requester));
    requests.push_back(SeenOf(request));
}

void Recorder::Park(const engine::CryptRequest* request, commands::ParkedKind kind,
                    commands::Requester requester) {
    // Indexed by the enum's integer value, so these names must follow ParkedKind's order from 0.
    static const char* const kKinds[] = {"encrypt", "recipients", "wizard", "upload"};
    calls.push_back(std::string("park ") + kKinds[static_cast<int>(kind)] + Mark(requester));
    // A park without a request records only its call line.
    if (request != nullptr)
        requests.push_back(SeenOf(*request));
}

bool Recorder::Add(const engine::CryptRequest& request, commands::Requester requester) {
    calls.push_back(std::string("queue") + Mark(requester));
    requests.push_back(SeenOf(request));
    // The request is recorded before the scripted answer, so a refusing queue still leaves a
    // snapshot.
    return queueTakes;
}

void Recorder::UploadEncryptedSelection(const std::vector<std::string>& paths, bool toSelf) {
    calls.push_back("upload encrypted " + Joined(paths) + (toSelf ? " self" : " others"));
}

void Recorder::UploadPlainSelection(const std::vector<std::string>& paths) {
    calls.push_back("upload plain " + Joined(paths));
}

void Recorder::UploadDropped(const std::vector<std::string>& paths, bool toSelf) {
    calls.push_back("upload dropped " + Joined(paths) + (toSelf ? " self" : " others"));
}

void Recorder::DownloadSelected() {
    calls.push_back("download");
}

}  // namespace commandtest
