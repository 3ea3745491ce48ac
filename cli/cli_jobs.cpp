/*
 * Holds the shared command-line helpers and the local encryption and decryption jobs. AbsolutePath
 * normalizes arguments and ExpandRecipients turns group tokens into member addresses; both are
 * also used by the FTP jobs. RunEncrypt fills one crypt request and drives a worker through a
 * terminal dialog until it stops. RunDecrypt splits the files into requests of at most
 * kMaxRequestItems and hands them to the task queue one after another, waiting for each group
 * before queuing the next. Both jobs install the engine pipelines with the given middleware before
 * any work starts.
 */
#include "cli/cli_jobs.h"

#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "cli/terminal_dialog.h"
#include "engine/engine_sync.h"
#include "engine/messages.h"
#include "engine/pipeline/pipeline_context.h"
#include "engine/progress_controller.h"
#include "engine/task_queue.h"
#include "engine/thread_registry.h"
#include "engine/worker_thread.h"
#include "platform/queue_target.h"
#include "shares/share_path.h"
#include "store/config_store.h"
#include "store/recipient_tokens.h"

namespace cli {

// When the path cannot be made absolute, the argument is returned unchanged. Trailing slashes are
// stripped but a lone "/" is kept: "a/b/../c/" run from "/home" gives "/home/a/c".
std::string AbsolutePath(const std::string& path) {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(path, ec);
    if (ec)
        return path;
    std::string text = absolute.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

std::vector<std::string> ExpandRecipients(const std::vector<std::string>& tokens,
                                          std::string& error) {
    std::vector<std::string> result;
    // The configuration is loaded lazily at the first group token, so a list of plain addresses
    // never reads the address book.
    store::ConfigStore config;
    bool loaded = false;
    for (const auto& token : tokens) {
        const auto group = store::GroupTokenName(token);
        if (!group) {
            result.push_back(token);
            continue;
        }
        if (!loaded) {
            config.LoadConfig();
            loaded = true;
        }
        const auto addresses = store::GroupAddresses(config, *group);
        // An unknown group clears the result and sets `error`; callers test the error text, since
        // an empty token list also yields an empty result.
        if (!addresses) {
            error = "no address-book group named " + *group;
            return {};
        }
        // Members replace the token in place, keeping argument order; duplicates across groups or
        // addresses are kept.
        result.insert(result.end(), addresses->begin(), addresses->end());
    }
    return result;
}

bool RunEncrypt(const CliOptions& options, const std::string& ownIdentity,
                const std::vector<std::string>& recipients, engine::Middleware& middleware,
                std::function<void(const std::string&)> shareOutputWritten) {
    auto worker = engine::CEncryptDecryptProgressThread::Create();
    engine::CryptRequest& request = worker->request();
    request.Kind = engine::kKindInternal;
    request.Pack = options.pack ? 1 : 0;
    request.Origin = 0;  // the command line never deletes what it encrypted
    bool fits = request.SetOwnIdentity(ownIdentity);
    for (const auto& path : options.paths) {
        std::string absolute = AbsolutePath(path);
        if (!std::filesystem::exists(absolute)) {
            std::fprintf(stderr, "orvo-cli: %s: no such file or folder\n", path.c_str());
            return false;
        }
        // Once a step has failed, the && skips every later AddItem and AddRecipient, so nothing
        // more is added to the request.
        fits = fits && request.AddItem(absolute);
    }
    for (const auto& recipient : recipients)
        fits = fits && request.AddRecipient(recipient);
    // A share folder is taken as given; the job writes there through its own session.
    const std::string out =
        shares::LooksLikeSharePath(options.out) ? options.out : AbsolutePath(options.out);
    // Packed, the target is "<out>/<last item name>.zip.P7M", e.g. out "/tmp/x" and last item
    // "/data/notes" give "/tmp/x/notes.zip.P7M"; otherwise the target is the output folder.
    if (options.pack) {
        std::string last =
            std::filesystem::path(request.ItemText(request.ItemCount() - 1)).filename();
        fits = fits && request.SetTarget(out + "/" + last + ".zip.P7M");
    } else {
        fits = fits && request.SetTarget(out);
    }
    if (!fits) {
        std::fprintf(stderr,
                     "orvo-cli: too many items or recipients, or a path of %d bytes or "
                     "more: nothing was encrypted\n",
                     PATH_MAX);
        return false;
    }

    engine::PipelineContext context{middleware, engine::CThreadMgrEx::Instance(), engine::Sync(),
                                    nullptr, std::move(shareOutputWritten)};
    engine::InstallPipelines(context);
    TerminalDialog dialog(engine::ProgressMode::LocalEncrypt, worker);
    // False only when the worker cannot start; afterwards the result is true once the worker
    // stops, and failures of single items show up as messages.
    if (!worker->Start(engine::JobKind::EncryptLocal))
        return false;
    engine::CThreadMgrEx::Instance().RegisterWorker(worker, dialog.target->id());
    worker->Resume();
    dialog.target->PumpUntil([&] { return !worker->IsRunning(); }, std::chrono::hours(24 * 365));
    dialog.target->Pump();
    return true;
}

bool RunDecrypt(const CliOptions& options, engine::Middleware& middleware) {
    engine::PipelineContext context{
        middleware, engine::CThreadMgrEx::Instance(), engine::Sync(), nullptr, {}};
    engine::InstallPipelines(context);

    // A request holds at most kMaxRequestItems files: more files are decrypted as several
    // groups, one after the other, each with its own progress line.
    std::vector<std::unique_ptr<engine::CryptRequest>> requests;
    for (const auto& path : options.paths) {
        // A new request starts when none exists or the last one is full, so N files make ceil(N /
        // kMaxRequestItems) requests, each targeting the same output folder.
        if (requests.empty() || requests.back()->ItemCount() == engine::kMaxRequestItems) {
            requests.push_back(engine::NewRequest());
            requests.back()->Kind = engine::kKindDecrypt;
            if (!requests.back()->SetTarget(AbsolutePath(options.out))) {
                std::fprintf(stderr, "orvo-cli: the output folder's path is too long\n");
                return false;
            }
        }
        if (!requests.back()->AddItem(AbsolutePath(path))) {
            std::fprintf(stderr, "orvo-cli: a path of %d bytes or more: %s\n", PATH_MAX,
                         path.c_str());
            return false;
        }
    }

    bool queuedAny = false;
    for (const auto& request : requests) {
        // An interrupt stops before the next group is queued; groups already finished stay done.
        if (InterruptRequested())
            return false;
        // The queue asks the main window for each group's dialog; here the terminal is that
        // window.
        DecryptGroupWindow window;
        // The window is created before AddTask so it exists when the queue asks for the group's
        // dialog; a request the queue refuses is skipped without waiting.
        if (!engine::CTaskQueue::Instance().AddTask(*request))
            continue;
        queuedAny = true;
        window.WaitUntilGroupDone();
    }
    // It is an error only when not a single group was accepted by the queue.
    if (!queuedAny) {
        std::fprintf(stderr, "orvo-cli: no encrypted file (*.p7m) among the arguments\n");
        return false;
    }
    return true;
}

}  // namespace cli
