// The main frame with the engine: requests over the instance socket, progress dialogs of jobs
// and decryption groups, cancel in each mode, exit while a job runs.
#include <QPushButton>
#include <filesystem>

#include "app/application.h"
#include "app/frame_commands.h"
#include "app/main_frame.h"
#include "crypto/keylib/key_store.h"
#include "engine/engine_sync.h"
#include "engine/task_queue.h"
#include "engine/thread_registry.h"
#include "platform/message_box.h"
#include "platform/router.h"
#include "store/config_store.h"
#include "tests/app/app_test_support.h"
#include "tests/support/peers.h"

namespace apptest {
namespace {

namespace fs = std::filesystem;

// Builds a request of the given kind that holds every given path in order; a failed AddItem is
// only a non-fatal failure, so the request is still returned and the test goes on.
std::unique_ptr<engine::CryptRequest> Request(int kind, const std::vector<fs::path>& items) {
    auto request = engine::NewRequest();
    request->Kind = kind;
    for (const auto& item : items)
        EXPECT_TRUE(request->AddItem(item.string()));
    return request;
}

// certificate_ and key_ are filled by ExportWithOpenssl and read later, so EncryptWithOpenssl and
// any `openssl cms -decrypt` with key_ work only after that export has run.
class FrameJobsTest : public AppTest {
  protected:
    // The identity's certificate and key as PEM files, taken out of its PKCS#12 file by openssl.
    void ExportWithOpenssl(const std::string& openssl, const std::string& identity) {
        // ASSERT_TRUE in a void helper returns only from the helper, so the calling test keeps
        // running after a missing identity.
        auto own = keystore::KeyStore::InDataFolder(DataDir()).FindOwnIdentity(identity);
        ASSERT_TRUE(own);
        certificate_ = Work() / "cert.pem";
        key_ = Work() / "key.pem";
        // With -nokeys the output holds only the certificate, the recipient later handed to
        // `openssl cms -encrypt`.
        auto cert = testsupport::RunCommand({openssl, "pkcs12", "-in", own->path, "-nokeys",
                                             "-passin", std::string("pass:") + kPassword, "-out",
                                             certificate_.string()});
        ASSERT_EQ(cert.exitCode, 0) << cert.output;
        // With -nodes the key is written without a passphrase, so later `-inkey` calls need no
        // password.
        auto key = testsupport::RunCommand({openssl, "pkcs12", "-in", own->path, "-nocerts",
                                            "-nodes", "-passin", std::string("pass:") + kPassword,
                                            "-out", key_.string()});
        ASSERT_EQ(key.exitCode, 0) << key.output;
    }

    // Encrypts with `openssl cms`, as another program would have made the file.
    fs::path EncryptWithOpenssl(const std::string& openssl, const fs::path& plain) {
        // The lowercase ".p7m" is appended to the full name, so "in/a.txt" becomes "in/a.txt.p7m",
        // and a decryption must bring back "in/a.txt".
        fs::path out = plain.string() + ".p7m";
        // DER output with -binary leaves the bytes unchanged, the same form the engine writes.
        auto result = testsupport::RunCommand({openssl, "cms", "-encrypt", "-binary", "-aes256",
                                               "-outform", "DER", "-in", plain.string(), "-out",
                                               out.string(), certificate_.string()});
        // EXPECT rather than ASSERT, so the path is returned even when openssl failed.
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return out;
    }

    fs::path certificate_;
    fs::path key_;
};

// True only once no progress dialog is open, the thread manager reports no running thread and the
// queue thread is inactive. Tests pump on it so none ends while a worker still runs.
bool NoJobLeft() {
    return ProgressDialogs().empty() && !engine::CThreadMgrEx::Instance().bHasThreadRun() &&
           !engine::CTaskQueue::Instance().QueueThreadActive();
}

TEST_F(FrameJobsTest, EncryptionRequestOverTheSocketRunsWithOneProgressDialogThatCloses) {
    ORVO_REQUIRE_PROGRAM(openssl, "openssl");
    CreateIdentity("alice@example.com");
    ExportWithOpenssl(openssl, "alice@example.com");
    auto frame = MakeFrame();
    // The returned server must stay alive for the socket to keep listening during the test.
    auto server = app::ListenForRequests(*frame);
    ASSERT_TRUE(server);
    const fs::path source = testsupport::WriteFile(Work() / "docs" / "report.doc", "quarterly");

    // The watch is created before the request, so a dialog that opens and closes during the pump
    // is still counted.
    ProgressDialogWatch watch;
    ASSERT_TRUE(SendOverSocket(*Request(engine::kKindEncryptSelf, {source})));
    // The engine appends an uppercase ".P7M": "report.doc" becomes "report.doc.P7M".
    const fs::path output = Work() / "docs" / "report.doc.P7M";
    // The output file can exist before the job has ended, so the wait also needs NoJobLeft.
    ASSERT_TRUE(PumpUntil([&] { return fs::exists(output) && NoJobLeft(); }));
    EXPECT_EQ(watch.seen.size(), 1u);
    EXPECT_TRUE(boxes_->texts().empty());
    // Requests from the file manager delete their sources unless the settings keep them.
    EXPECT_FALSE(fs::exists(source));

    // Decrypting with openssl and the exported key checks that the output is plain CMS readable
    // for alice.
    const fs::path plain = Work() / "plain.doc";
    auto opened =
        testsupport::RunCommand({openssl, "cms", "-decrypt", "-inform", "DER", "-in",
                                 output.string(), "-inkey", key_.string(), "-out", plain.string()});
    ASSERT_EQ(opened.exitCode, 0) << opened.output;
    EXPECT_EQ(testsupport::ReadFile(plain), "quarterly");
}

TEST_F(FrameJobsTest, DecryptionGroupOfThreeSharesOneDialogThatClosesAfterTheLast) {
    ORVO_REQUIRE_PROGRAM(openssl, "openssl");
    CreateIdentity("alice@example.com");
    ExportWithOpenssl(openssl, "alice@example.com");
    std::vector<fs::path> encrypted;
    // Each plain file is removed after encryption, so a.txt, b.txt and c.txt existing later can
    // come only from the decryption.
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        fs::path plain =
            testsupport::WriteFile(Work() / "in" / name, std::string("text of ") + name);
        encrypted.push_back(EncryptWithOpenssl(openssl, plain));
        fs::remove(plain);
    }
    auto frame = MakeFrame();
    ProgressDialogWatch watch;
    // A decryption request is queued rather than started at once, hence DecryptQueued and not
    // EncryptionStarted.
    EXPECT_EQ(frame->Dispatch(*Request(engine::kKindDecrypt, encrypted)),
              engine::DispatchResult::DecryptQueued);
    ASSERT_TRUE(PumpUntil([&] {
        return fs::exists(Work() / "in" / "c.txt") && fs::exists(Work() / "in" / "a.txt") &&
               fs::exists(Work() / "in" / "b.txt") && NoJobLeft();
    }));
    // Three tasks of one group, yet exactly one dialog was seen.
    EXPECT_EQ(watch.seen.size(), 1u);
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        EXPECT_EQ(testsupport::ReadFile(Work() / "in" / name), std::string("text of ") + name);
    EXPECT_TRUE(middleware_->shownErrors().empty());
}

TEST_F(FrameJobsTest, CancelStopsALocalEncryptionAndLeavesNoOutput) {
    CreateIdentity("alice@example.com");
    // With the hold on, the middleware blocks in its call, and heldNow() counts the calls held, so
    // the job can be caught while running.
    middleware_->SetHold(true);
    auto frame = MakeFrame();
    const fs::path source = testsupport::WriteFile(Work() / "docs" / "big.bin", "payload");
    EXPECT_EQ(frame->Dispatch(*Request(engine::kKindEncryptSelf, {source})),
              engine::DispatchResult::EncryptionStarted);
    ASSERT_TRUE(PumpUntil([&] { return middleware_->heldNow() == 1; }));
    auto dialogs = ProgressDialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0]->controller().mode(), engine::ProgressMode::LocalEncrypt);
    dialogs[0]->cancelButton()->click();
    ASSERT_TRUE(PumpUntil(NoJobLeft));
    EXPECT_TRUE(fs::exists(source));  // a cancelled job deletes nothing
    // Only big.bin may remain in the folder, so no partial output file is left after the cancel.
    for (const auto& entry : fs::directory_iterator(Work() / "docs"))
        EXPECT_EQ(entry.path().filename(), "big.bin");
    EXPECT_TRUE(boxes_->texts().empty());
    EXPECT_TRUE(middleware_->shownErrors().empty());  // a cancel is never reported
}

TEST_F(FrameJobsTest, CancelOfADecryptionGroupEndsTheQueueAndLeavesWaitingTasksUndone) {
    ORVO_REQUIRE_PROGRAM(openssl, "openssl");
    CreateIdentity("alice@example.com");
    ExportWithOpenssl(openssl, "alice@example.com");
    std::vector<fs::path> encrypted;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        fs::path plain = testsupport::WriteFile(Work() / "in" / name, "x");
        encrypted.push_back(EncryptWithOpenssl(openssl, plain));
        fs::remove(plain);
    }
    // The hold keeps the first task blocked, so the other two are still waiting in the queue when
    // cancel is clicked.
    middleware_->SetHold(true);
    auto frame = MakeFrame();
    frame->Dispatch(*Request(engine::kKindDecrypt, encrypted));
    ASSERT_TRUE(
        PumpUntil([&] { return middleware_->heldNow() == 1 && ProgressDialogs().size() == 1; }));
    auto dialogs = ProgressDialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0]->controller().mode(), engine::ProgressMode::DecryptGroup);
    dialogs[0]->cancelButton()->click();
    ASSERT_TRUE(PumpUntil(NoJobLeft));
    // Pumping a little longer gives a wrongly started task time to run, so executions() == 1 shows
    // that only the first task ever ran.
    PumpFor(100ms);
    EXPECT_EQ(middleware_->executions(), 1);
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        EXPECT_FALSE(fs::exists(Work() / "in" / name)) << name;
    // The waiting tasks are removed from the queue, not left for a later run.
    EXPECT_EQ(engine::CTaskQueue::Instance().TaskCount(), 0u);
}

TEST_F(FrameJobsTest, ExitWhileAJobRunsAsksAndCancelKeepsEverythingRunning) {
    CreateIdentity("alice@example.com");
    middleware_->SetHold(true);
    bool exited = false;
    app::FrameOptions options;
    options.trayAvailable = true;
    // A short exitWait keeps the confirmed exit quick while the held job is still running.
    options.exitWait = 10ms;
    options.startHelpProgram = false;
    options.onExit = [&] { exited = true; };
    app::CMainFrame frame(options);
    frame.show();
    const fs::path source = testsupport::WriteFile(Work() / "docs" / "x.bin", "x");
    frame.Dispatch(*Request(engine::kKindEncryptSelf, {source}));
    ASSERT_TRUE(PumpUntil([&] { return middleware_->heldNow() == 1; }));

    // The canned reply is IDCANCEL, so the exit question is answered with cancel.
    boxes_->Answer(platform::IDCANCEL);
    frame.ExecuteCommand(app::kToolbarExit);
    // Exactly one box, the exit question, and nothing else.
    ASSERT_EQ(boxes_->texts(), std::vector<std::string>{app::kExitQuestion});
    EXPECT_EQ(boxes_->shown()[0].flags, platform::MB_OKCANCEL | platform::MB_TOPMOST);
    EXPECT_FALSE(frame.exiting());
    EXPECT_FALSE(exited);
    EXPECT_TRUE(frame.isVisible());
    // After the cancelled exit the worker is still held in its call.
    EXPECT_TRUE(engine::CThreadMgrEx::Instance().bHasThreadRun());
    EXPECT_EQ(middleware_->heldNow(), 1);

    // The box list is cumulative, so the second exit makes two texts in all.
    boxes_->Answer(platform::IDOK);
    frame.ExecuteCommand(app::kMenuExit);
    EXPECT_EQ(boxes_->texts().size(), 2u);
    EXPECT_TRUE(frame.exiting());
    EXPECT_TRUE(exited);
    EXPECT_FALSE(frame.isVisible());
    // The confirmed exit ends the worker, and no output file is written.
    EXPECT_FALSE(engine::CThreadMgrEx::Instance().bHasThreadRun());
    EXPECT_FALSE(fs::exists(Work() / "docs" / "x.bin.P7M"));
}

TEST_F(FrameJobsTest, ExitWithoutJobsAsksNothing) {
    bool exited = false;
    app::FrameOptions options;
    options.startHelpProgram = false;
    options.onExit = [&] { exited = true; };
    app::CMainFrame frame(options);
    frame.show();
    // With no job running the tray exit shows no box and calls onExit at once.
    frame.ExecuteCommand(app::kTrayExit);
    EXPECT_TRUE(boxes_->texts().empty());
    EXPECT_TRUE(exited);
    EXPECT_FALSE(frame.isVisible());
}

TEST_F(FrameJobsTest, GroupDialogMessageReleasesTheQueueThreadEvenWithoutATask) {
    auto frame = MakeFrame();
    // Reset first, so IsSet can only come from handling this message.
    engine::Sync().dialogReady.ResetEvent();
    // The message has no payload: dialogReady is still set and no dialog opens, so a waiting queue
    // thread is released anyway.
    ASSERT_TRUE(platform::PostMessage(frame->windowId(), engine::kWmCreateGroupDialog));
    ASSERT_TRUE(PumpUntil([] { return engine::Sync().dialogReady.IsSet(); }));
    EXPECT_TRUE(ProgressDialogs().empty());
    engine::Sync().dialogReady.ResetEvent();

    // With a task payload the frame creates the group dialog and registers it, so
    // DialogOfGroup(4711) gives that dialog's window.
    engine::CryptTask task{};
    task.GroupId = 4711;
    platform::PostMessage(frame->windowId(), engine::kWmCreateGroupDialog, 0, 0,
                          platform::MakePayload<engine::CryptTask>(task));
    ASSERT_TRUE(PumpUntil([] { return engine::Sync().dialogReady.IsSet(); }));
    auto dialogs = ProgressDialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(engine::CThreadMgrEx::Instance().DialogOfGroup(4711), dialogs[0]->windowId());
    EXPECT_TRUE(dialogs[0]->isVisible());
    // Resets the shared event so it is not left set for later waits.
    engine::Sync().dialogReady.ResetEvent();
}

}  // namespace
}  // namespace apptest
