// The encryption and decryption jobs with a share on one side, through the worker threads and
// the decryption queue, against a real smbd on 127.0.0.1 and the real plugin.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "engine/engine_sync.h"
#include "engine/messages.h"
#include "engine/task_queue.h"
#include "engine/thread_registry.h"
#include "engine/worker_thread.h"
#include "platform/paths.h"
#include "shares/active_logins.h"
#include "shares/share_path.h"
#include "tests/pipeline/e2e_fixture.h"
#include "tests/shares/share_test_util.h"
#include "tests/shares/smbd_server.h"
#include "tests/support/peers.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sharetest::SmbdServer;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Sorted, so the lists of file names compare equal whatever order the directory yields.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Opens an envelope with `openssl cms` and the key of `who`; the plain bytes or "".
std::string OpenAs(const std::string& who, const fs::path& envelope, const fs::path& scratch) {
    const std::string openssl = testsupport::FindProgram("openssl");
    if (openssl.empty()) {
        ADD_FAILURE() << "openssl is needed to open the envelope";
        return {};
    }
    const std::string key = (scratch / (who + ".key")).string();
    const std::string plain = (scratch / (who + ".plain")).string();
    // Exports the person's private key, without certificates, from their .p12 in the data
    // directory to a key file in the scratch folder for `openssl cms`.
    auto exported = testsupport::RunCommand(
        {openssl, "pkcs12", "-in", platform::DataDirectory() + "keys/" + who + ".p12", "-passin",
         "pass:secret", "-nodes", "-nocerts", "-out", key});
    EXPECT_EQ(exported.exitCode, 0) << exported.output;
    auto opened = testsupport::RunCommand({openssl, "cms", "-decrypt", "-inform", "DER", "-in",
                                           envelope.string(), "-inkey", key, "-out", plain});
    EXPECT_EQ(opened.exitCode, 0) << opened.output;
    return opened.exitCode == 0 ? ReadFile(plain) : std::string();
}

// Scans only messages already pumped; a transfer-progress message is the sign that bytes are
// moving to or from the share.
bool HasTransferProgress(const platform::QueueTarget& dialog) {
    for (const auto& m : dialog.handled()) {
        if (m.msg == engine::kWmCryptProgress && m.wParam == engine::kProgressTransfer)
            return true;
    }
    return false;
}

class ShareJobsTest : public PipelineE2E {
  protected:
    void SetUp() override {
        PipelineE2E::SetUp();
        sharetest::UsePrivateHome();
        // Starts the smbd for this test; the login for its root is then stored where the job
        // threads look it up.
        ORVO_START_SMBD(server_);
        // What the share page does on connect: the login goes where the job threads find it.
        shares::ActiveLogins::Instance().Put(
            *shares::ParseSharePath(server_.UrlRoot()),
            shares::Credentials(SmbdServer::kUser, "", SmbdServer::kPassword));
        // The target folder must exist on the server, because every job below writes into it.
        fs::create_directories(server_.userShareDir() / "备份");
    }
    void TearDown() override {
        shares::ActiveLogins::Instance().ForgetAll();
        PipelineE2E::TearDown();
    }

    // The same folder twice: as the share URL a job is given, and as its local directory behind
    // the share, which the checks read directly.
    std::string ShareFolder() const { return server_.UrlRoot() + "/data/备份"; }
    fs::path ShareDir() const { return server_.userShareDir() / "备份"; }

    // Starts an encryption job and returns its worker and dialog without waiting.
    std::shared_ptr<engine::CEncryptDecryptProgressThread> StartEncrypt(
        const engine::CryptRequest& request, std::shared_ptr<platform::QueueTarget>& dialog) {
        // Steps run in this order so that the dialog and the worker's registration exist before
        // Resume lets the job run and post its first progress.
        auto worker = engine::CEncryptDecryptProgressThread::Create();
        engine::CopyRequest(worker->request(), request);
        dialog = platform::QueueTarget::Create();
        EXPECT_TRUE(worker->Start(engine::JobKind::EncryptLocal));
        worker->SetDialogWindow(dialog->id());
        engine::CThreadMgrEx::Instance().RegisterWorker(worker, dialog->id());
        worker->Resume();
        return worker;
    }

    SmbdServer server_;
};

TEST_F(ShareJobsTest, FileFolderAndSelectionGoIntoTheShareForOneselfAndForOthers) {
    // 3 << 20 is 3 MiB of random bytes, enough for the transfer to post progress before it ends.
    auto file = WriteFile(dir_ / "src/report.doc", RandomBytes(3 << 20, 1));
    WriteFile(dir_ / "src/资料/报告.doc", "report");
    WriteFile(dir_ / "src/资料/sub/data.bin", RandomBytes(300000, 7));
    const fs::path tree = dir_ / "src/资料";

    // One by one, for oneself.
    auto posted = Encrypt(*Request({file.string(), tree.string()}, ShareFolder(), false));
    ASSERT_TRUE(boxes_.texts().empty()) << boxes_.texts().front();
    // The folder is packed as a ZIP before it is enveloped, so it arrives as one file named after
    // the folder.
    EXPECT_EQ(Names(ShareDir()), (std::vector<std::string>{"report.doc.P7M", "资料.ZIP.P7M"}));
    EXPECT_EQ(OpenAs(Alice(), ShareDir() / "report.doc.P7M", dir_.path()), ReadFile(file));
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted.back().msg, engine::kWmCryptDone);
    // The last message of every job is the done message with the end-of-job marker.
    EXPECT_EQ(posted.back().lParam, engine::kEndOfJob);
    // At least one transfer progress must reach 100, so the upload ran to its end.
    EXPECT_TRUE(std::any_of(posted.begin(), posted.end(), [](const Posted& p) {
        return p.msg == engine::kWmCryptProgress && p.wParam == engine::kProgressTransfer &&
               p.lParam == 100;
    }));
    // Deletion after encryption is off here, so the source stays.
    EXPECT_TRUE(fs::exists(file));

    // Packed, for another person: Bob opens it with his own key. The folder in the other notation.
    auto request = Request({file.string(), tree.string()},
                           server_.UncRoot() + "\\data\\备份" + "/selection.zip.P7M", true);
    request->AddRecipient(Bob());
    Encrypt(*request);
    ASSERT_TRUE(boxes_.texts().empty()) << boxes_.texts().front();
    ASSERT_TRUE(fs::exists(ShareDir() / "selection.zip.P7M"));
    // Bob's key must open the envelope made for him.
    EXPECT_FALSE(OpenAs(Bob(), ShareDir() / "selection.zip.P7M", dir_.path()).empty());

    // Out of the share again, through the decryption queue.
    fs::create_directories(dir_ / "out");
    // Both envelopes are read back from the share through the decryption queue into a local
    // folder.
    Decrypt({ShareFolder() + "/report.doc.P7M", ShareFolder() + "/selection.zip.P7M"},
            (dir_ / "out").string());
    EXPECT_TRUE(boxes_.texts().empty()) << boxes_.texts().front();
    EXPECT_EQ(ReadFile(dir_ / "out/report.doc"), ReadFile(file));
    // The packed envelope unpacks into a folder named after it without ".zip.P7M", here
    // "selection", with the tree inside.
    EXPECT_EQ(ReadFile(dir_ / "out/selection/资料/sub/data.bin"), ReadFile(tree / "sub/data.bin"));
    EXPECT_EQ(ReadFile(dir_ / "out/selection/report.doc"), ReadFile(file));
    // Nothing but the envelopes on the share: no temporary file stayed.
    EXPECT_EQ(Names(ShareDir()),
              (std::vector<std::string>{"report.doc.P7M", "selection.zip.P7M", "资料.ZIP.P7M"}));
}

TEST_F(ShareJobsTest, TakenNamesOnTheShareGetTheCopyPrefix) {
    auto file = WriteFile(dir_ / "src/report.doc", "v1");
    // A file already holds the plain target name, so every run must pick a free prefixed name.
    WriteFile(ShareDir() / "report.doc.P7M", "someone else's");
    for (int i = 0; i < 2; ++i)
        Encrypt(*Request({file.string()}, ShareFolder(), false));
    EXPECT_TRUE(boxes_.texts().empty());
    // The first run takes prefix 1 and the second prefix 2; the existing file keeps its name and
    // content.
    EXPECT_EQ(Names(ShareDir()),
              (std::vector<std::string>{"(复件1)report.doc.P7M", "(复件2)report.doc.P7M",
                                        "report.doc.P7M"}));
    EXPECT_EQ(ReadFile(ShareDir() / "report.doc.P7M"), "someone else's");
    // The second run's envelope holds the source bytes "v1".
    EXPECT_EQ(OpenAs(Alice(), ShareDir() / "(复件2)report.doc.P7M", dir_.path()), "v1");
}

TEST_F(ShareJobsTest, CancelledUploadLeavesNothingOnTheShareAndKeepsTheSource) {
    const fs::path big = dir_ / "src/big.bin";
    fs::create_directories(big.parent_path());
    // 384 MiB, so the upload still runs when the cancel arrives.
    sharetest::WritePatternFile(big, std::size_t{384} << 20, 5);
    std::shared_ptr<platform::QueueTarget> dialog;
    auto worker = StartEncrypt(*Request({big.string()}, ShareFolder(), false), dialog);
    ASSERT_TRUE(dialog->PumpUntil([&] { return HasTransferProgress(*dialog); }, 120s));
    worker->CancelCurOpr();
    ASSERT_TRUE(worker->WaitForEnd(30s));
    // The dialog is dropped only after the worker has ended, so no message of the job is lost.
    dialog->Unregister();
    EXPECT_TRUE(boxes_.texts().empty()) << boxes_.texts().front();  // a cancel says nothing
    // Neither the envelope nor a partial or temporary file may stay on the share after a cancel.
    EXPECT_TRUE(Names(ShareDir()).empty());
    // The source is unchanged at its full 384 MiB.
    EXPECT_EQ(fs::file_size(big), std::size_t{384} << 20);
}

TEST_F(ShareJobsTest, ServerKilledInTheMiddleOfAWriteLeavesNoFinalNameAndKeepsTheSource) {
    SetDeleteAfterEncrypt(true);
    const fs::path big = dir_ / "src/big.bin";
    fs::create_directories(big.parent_path());
    sharetest::WritePatternFile(big, std::size_t{384} << 20, 6);
    std::shared_ptr<platform::QueueTarget> dialog;
    auto request = Request({big.string()}, ShareFolder(), false);
    request->Origin = 1;  // even where sources are deleted after encryption
    auto worker = StartEncrypt(*request, dialog);
    ASSERT_TRUE(dialog->PumpUntil([&] { return HasTransferProgress(*dialog); }, 120s));
    const auto killed = std::chrono::steady_clock::now();
    // Kills the server while bytes are in flight, so the write fails in the middle.
    server_.KillAbruptly();
    ASSERT_TRUE(worker->WaitForEnd(60s));
    // The worker must notice the dead server within 30 s of the kill, not wait for it
    // indefinitely.
    EXPECT_LT(std::chrono::steady_clock::now() - killed, 30s);
    dialog->Unregister();
    // Exactly one message box, and it must contain the phrase the test looks for about the source.
    ASSERT_EQ(boxes_.texts().size(), 1u);
    EXPECT_NE(boxes_.texts().front().find("源文件已保留"), std::string::npos)
        << boxes_.texts().front();
    for (const auto& name : Names(ShareDir()))
        EXPECT_NE(name, "big.bin.P7M");  // at most a hidden temporary name
    // Though deletion after encryption is on, the failed job must leave the source whole.
    EXPECT_TRUE(fs::exists(big));
    EXPECT_EQ(fs::file_size(big), std::size_t{384} << 20);
}

TEST_F(ShareJobsTest, CancelledDownloadWritesNothingIntoTheTargetFolder) {
    const fs::path big = dir_ / "src/big.bin";
    fs::create_directories(big.parent_path());
    sharetest::WritePatternFile(big, std::size_t{384} << 20, 8);
    // First puts an envelope of the big file on the share for the download to fetch.
    Encrypt(*Request({big.string()}, ShareFolder(), false));
    ASSERT_TRUE(fs::exists(ShareDir() / "big.bin.P7M"));
    fs::create_directories(dir_ / "out");

    auto request = engine::NewRequest();
    request->Kind = engine::kKindDecrypt;
    request->SetTarget((dir_ / "out").string());
    request->AddItem(ShareFolder() + "/big.bin.P7M");
    // Clears the main window's list so the scan below sees only messages of this job.
    mainWindow_->ClearHandled();
    ASSERT_TRUE(engine::CTaskQueue::Instance().AddTask(*request));
    std::shared_ptr<platform::QueueTarget> dialog;
    // Plays the main window's part: on the first request to create a group dialog, it makes a
    // dialog, binds it to the task's group and signals dialogReady. The list is scanned again on
    // every pump, so the check on dialog keeps it to one dialog.
    ASSERT_TRUE(mainWindow_->PumpUntil(
        [&] {
            for (const auto& m : mainWindow_->handled()) {
                const auto* task = m.PayloadAs<engine::CryptTask>();
                if (m.msg == engine::kWmCreateGroupDialog && task && !dialog) {
                    dialog = platform::QueueTarget::Create();
                    engine::CThreadMgrEx::Instance().RegisterGroupDialog(task->GroupId,
                                                                         dialog->id());
                    engine::Sync().dialogReady.Set();
                }
            }
            return dialog != nullptr;
        },
        60s));
    ASSERT_TRUE(dialog->PumpUntil([&] { return HasTransferProgress(*dialog); }, 60s));
    // What the dialog's cancel does for a decryption group.
    engine::CTaskQueue::Instance().RequestStop();
    // Cancels every worker bound to the dialog and waits for each one to end.
    for (const auto& worker : engine::CThreadMgrEx::Instance().WorkersOfDialog(dialog->id())) {
        worker->CancelCurOpr();
        EXPECT_TRUE(worker->WaitForEnd(30s));
    }
    // Polls up to 2000 times 5 ms, about 10 s, until the registry reports no thread running.
    for (int i = 0; i < 2000 && engine::CThreadMgrEx::Instance().bHasThreadRun(); ++i)
        std::this_thread::sleep_for(5ms);
    dialog->Unregister();
    EXPECT_TRUE(boxes_.texts().empty()) << boxes_.texts().front();  // a cancel says nothing
    // Nothing, not even a partial file, may appear in the target folder.
    EXPECT_TRUE(Names(dir_ / "out").empty());
    EXPECT_EQ(PasswordQuestions(), 0);  // stopped before the key was needed
    // The download must not touch the envelope on the share.
    EXPECT_TRUE(fs::exists(ShareDir() / "big.bin.P7M"));
}

TEST_F(ShareJobsTest, ClosedAndSilentPortsFailWithinBoundedTime) {
    auto file = WriteFile(dir_ / "src/report.doc", "v1");
    sharetest::SilentPort silent;
    // One URL target on a free port where nothing listens, and one UNC target on the port held by
    // SilentPort.
    const std::vector<std::string> targets = {
        "smb://127.0.0.1:" + std::to_string(sharetest::PickFreePort()) + "/data/x",
        "\\\\127.0.0.1:" + std::to_string(silent.port()) + "\\data\\x",
    };
    for (const auto& target : targets) {
        SCOPED_TRACE(target);
        // Remembers the box count so that each target must add exactly one box.
        const std::size_t shown = boxes_.texts().size();
        const auto start = std::chrono::steady_clock::now();
        auto posted = Encrypt(*Request({file.string()}, target, false));
        // Each failure must come within 30 s, neither on a closed port nor on a silent one.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
        ASSERT_EQ(boxes_.texts().size(), shown + 1);
        // The box names the host, so the user sees which server failed.
        EXPECT_NE(boxes_.texts().back().find("127.0.0.1"), std::string::npos);
        ASSERT_FALSE(posted.empty());
        // A failed job still ends with the end-of-job marker.
        EXPECT_EQ(posted.back().lParam, engine::kEndOfJob);
    }
    EXPECT_TRUE(fs::exists(file));
}

TEST_F(ShareJobsTest, ShareNamesNeverReachOutsideTheChosenFolder) {
    auto file = WriteFile(dir_ / "src/escape.doc", "secret");
    Encrypt(*Request({file.string()}, ShareFolder(), false));
    ASSERT_TRUE(fs::exists(ShareDir() / "escape.doc.P7M"));
    fs::create_directories(dir_ / "deep/out");
    // Percent-encoded names that decode to "..", to a path with "../", or to a name with a slash
    // inside.
    const std::vector<std::string> sources = {
        ShareFolder() + "/..%2F..%2Fescape.doc.P7M",
        ShareFolder() + "/%2E%2E/escape.doc.P7M",
        ShareFolder() + "/a%2Fb.P7M",
    };
    for (const auto& source : sources) {
        SCOPED_TRACE(source);
        const std::size_t shown = boxes_.texts().size();
        Decrypt({source}, (dir_ / "deep/out").string());
        // Each name is refused with one message box of its own.
        EXPECT_EQ(boxes_.texts().size(), shown + 1);
    }
    // Nothing lands in the target folder, next to it, or in the test directory above it.
    EXPECT_TRUE(Names(dir_ / "deep/out").empty());
    EXPECT_EQ(Names(dir_ / "deep"), (std::vector<std::string>{"out"}));
    EXPECT_FALSE(fs::exists(dir_ / "escape.doc"));
}

TEST_F(ShareJobsTest, DecryptionOfAMissingShareFileSaysSoAndWritesNothing) {
    fs::create_directories(dir_ / "out");
    // The named file does not exist on the share; the job must report it by name in one box and
    // write nothing.
    Decrypt({ShareFolder() + "/gone.doc.P7M"}, (dir_ / "out").string());
    ASSERT_EQ(boxes_.texts().size(), 1u);
    EXPECT_NE(boxes_.texts().front().find("gone.doc.P7M"), std::string::npos);
    EXPECT_TRUE(Names(dir_ / "out").empty());
}

}  // namespace
}  // namespace e2e
