// The FTP jobs of the worker against real servers on 127.0.0.1 (pyftpdlib for user logins,
// vsftpd for anonymous ones) with the real middleware plugin and keys.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <random>
#include <thread>

#include "engine/engine_sync.h"
#include "engine/job_phase.h"
#include "engine/messages.h"
#include "engine/pipeline/ftp_job.h"
#include "engine/pipeline/job_result.h"
#include "engine/thread_registry.h"
#include "engine/worker_thread.h"
#include "ftp/ftp_messages.h"
#include "ftp/ftp_object.h"
#include "ftp/ftp_state.h"
#include "platform/paths.h"
#include "tests/ftp/ftp_peers.h"
#include "tests/ftp/recording_target.h"
#include "tests/pipeline/e2e_fixture.h"
#include "tests/support/peers.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ftp::TransferDirection;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Lists every entry below folder, relative to it, with a trailing "/" on folders, and sorts the
// list so that comparisons ignore directory order. The error_code form makes a missing or
// unreadable folder give an empty list instead of throwing, so a scratch folder that does not
// exist counts as empty.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& e : fs::recursive_directory_iterator(folder, error)) {
        names.push_back(fs::relative(e.path(), folder).string() + (e.is_directory() ? "/" : ""));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Pyftpd serves the password login of "alice", while Vsftpd serves anonymous logins and needs root
// (see StartServer).
enum class Peer { Pyftpd, Vsftpd };

// A server of either kind with one folder the jobs work in.
struct Server {
    ftptest::PyftpdServer pyftpd;
    ftptest::VsftpdServer vsftpd;
    Peer peer = Peer::Pyftpd;
    fs::path folder;  // on disk: the folder the account starts in
    ftp::FtpAccountBlock account;
    // Copied from the started server; it stays 0 when a test starts no server.
    std::uint16_t port = 0;

    // Only vsftpd gets the folder handed over; for pyftpd this does nothing. Tests call it after
    // seeding files into folder, so those files are covered as well.
    void GiveToServer() const {
        if (peer == Peer::Vsftpd)
            vsftpd.GiveToServer(folder);
    }
};

class FtpJobsTest : public PipelineE2E {
  protected:
    // The FTP state is global, so each test starts from a healthy link, no pending cancel and an
    // idle session, whatever an earlier test left behind.
    void SetUp() override {
        PipelineE2E::SetUp();
        ftp::FtpState& state = ftp::GlobalFtpState();
        state.LinkHealthy = true;
        state.TransferCancel = false;
        state.FtpIdle = true;
    }

    // The session logs out and is destroyed before the base teardown runs. The bodies of the three
    // FTP job kinds are reset to null so that none outlives the fixture.
    void TearDown() override {
        if (session_)
            session_->Logout();
        session_.reset();
        for (auto kind : {engine::JobKind::UploadOnly, engine::JobKind::EncryptUpload,
                          engine::JobKind::DownloadDecrypt}) {
            engine::SetJobBody(kind, nullptr);
        }
        PipelineE2E::TearDown();
    }

    // Starts the server and logs a session in; skips when the peer is missing.
    void StartServer(Peer peer) {
        // GTEST_SKIP and ASSERT here only leave this helper, so every caller checks IsSkipped()
        // and HasFatalFailure() afterwards.
        server_.peer = peer;
        if (peer == Peer::Pyftpd) {
            ORVO_REQUIRE_PROGRAM(python, "/usr/bin/python3");
            if (!ftptest::HavePyftpdlib()) {
                // Under CI a missing pyftpdlib is a failure, so these tests cannot be skipped
                // silently there.
                if (testsupport::InCi())
                    FAIL() << "pyftpdlib missing under CI";
                GTEST_SKIP() << "pyftpdlib missing";
            }
            ASSERT_TRUE(server_.pyftpd.Start("alice", "ftp-secret")) << server_.pyftpd.error;
            server_.folder = server_.pyftpd.root;
            server_.port = server_.pyftpd.port;
            server_.account.serverAddress = "127.0.0.1";
            server_.account.userName = "alice";
            server_.account.password = "ftp-secret";
        } else {
            ORVO_REQUIRE_PROGRAM(vsftpd, "/usr/sbin/vsftpd");
            if (geteuid() != 0)
                GTEST_SKIP() << "vsftpd needs root";
            ASSERT_TRUE(server_.vsftpd.Start()) << server_.vsftpd.error;
            // Jobs work in pub because the anonymous root takes no uploads; the address suffix
            // "/pub" makes the session start there.
            server_.folder = server_.vsftpd.root / "pub";
            server_.port = server_.vsftpd.port;
            server_.account.serverAddress = "127.0.0.1/pub";
            server_.account.anonymous = true;
        }
    }

    // SetAccount must return 1 before Start. The wait for the notice the session logs once it is
    // ready is capped at 10000 ms, and a timeout prints the whole log. ASSERT only leaves this
    // helper, so callers check HasFatalFailure().
    void Connect() {
        session_ = std::make_unique<ftp::CFtpObject>(engine::Sync().batchDone);
        session_->SetLogSink(log_->id());
        session_->SetStateSink(state_->id());
        session_->SetPort(server_.port);
        ASSERT_EQ(session_->SetAccount(server_.account), 1);
        session_->Start();
        ASSERT_TRUE(log_->WaitForText(ftp::kWmFtpNotice, "初始化完毕，等待命令", 10000))
            << log_->AllText();
    }

    std::shared_ptr<ftp::FtpTransferItem> Item(const std::string& localDir, const std::string& name,
                                               bool directory = false) {
        // The local and remote names are the same name. The encrypt-upload tests pass Item("",
        // ""), which carries only the account and no names.
        auto item = std::make_shared<ftp::FtpTransferItem>();
        item->account = server_.account;
        item->localDirectory = localDir;
        item->localName = name;
        item->remoteName = name;
        item->isDirectory = directory;
        return item;
    }

    // Runs one FTP job to its end with `dialog_` as its progress window.
    std::shared_ptr<engine::FtpJob> RunJob(engine::JobKind kind,
                                           const engine::CryptRequest& request,
                                           std::vector<std::shared_ptr<ftp::FtpTransferItem>> items,
                                           bool attachSession = true) {
        // With attachSession false the job gets a null session, as in the test that runs without a
        // connection.
        auto job = std::make_shared<engine::FtpJob>();
        job->session = attachSession ? session_.get() : nullptr;
        job->items = std::move(items);
        auto worker = engine::CEncryptDecryptProgressThread::Create();
        // Kept in worker_ so that the cancel hooks, which run while the job is under way, can
        // reach the worker.
        worker_ = worker;
        engine::CopyRequest(worker->request(), request);
        // The worker is started with the job kind, then given its dialog, registered with the
        // thread manager and handed the job; Resume comes only after all of that.
        EXPECT_TRUE(worker->Start(kind));
        worker->SetDialogWindow(dialog_->id());
        engine::CThreadMgrEx::Instance().RegisterWorker(worker, dialog_->id());
        engine::AttachFtpJob(*worker, job);
        worker->Resume();
        // A worker still running after 180 s only records a failure. The job is returned anyway,
        // so the test can report what it holds.
        EXPECT_TRUE(worker->WaitForEnd(180s));
        return job;
    }

    // Answers the queue's request for a group dialog and waits until the group is reported.
    bool WaitForDecryptGroup() {
        // Two stages run inside one pump loop of up to 120 s. First the main window must receive a
        // group-dialog request whose payload is a CryptTask; a queue target is then registered for
        // that task's GroupId and dialogReady is set. From then on the group target is pumped
        // until a kWmCryptDone whose wParam ends the group arrives.
        std::shared_ptr<platform::QueueTarget> group;
        bool done = mainWindow_->PumpUntil(
            [&] {
                for (const auto& m : mainWindow_->handled()) {
                    const auto* task = m.PayloadAs<engine::CryptTask>();
                    // The !group check makes only the first request found create a target.
                    if (m.msg == engine::kWmCreateGroupDialog && task && !group) {
                        group = platform::QueueTarget::Create();
                        engine::CThreadMgrEx::Instance().RegisterGroupDialog(task->GroupId,
                                                                             group->id());
                        engine::Sync().dialogReady.Set();
                    }
                }
                if (!group)
                    return false;
                group->Pump();
                for (const auto& m : group->handled()) {
                    if (m.msg == engine::kWmCryptDone && engine::EndsGroup(m.wParam))
                        return true;
                }
                return false;
            },
            120s);
        // After the group ends, this waits up to 2000 rounds of 5 ms (10 s) while the thread
        // manager still reports a running thread, and only then unregisters the group target.
        for (int i = 0; i < 2000 && engine::CThreadMgrEx::Instance().bHasThreadRun(); ++i)
            std::this_thread::sleep_for(5ms);
        if (group)
            group->Unregister();
        return done;
    }

    // Nothing of a job may stay in the scratch folders: no staged file, no archive.
    static std::vector<std::string> ScratchLeftovers() {
        // Each entry comes back prefixed with its scratch folder, for example "temp/x"; an empty
        // result means nothing stayed behind.
        std::vector<std::string> left;
        for (const char* name : {"temp", "zip"}) {
            for (const auto& entry : Names(platform::ScratchFolder(name)))
                left.push_back(std::string(name) + "/" + entry);
        }
        return left;
    }

    // The uploading phase the job told its dialog; nullopt when it told none.
    std::optional<engine::JobPhaseStart> UploadPhase() {
        // Takes the first kWmJobPhase message whose payload is an Uploading JobPhaseStart. Callers
        // ask only after RunJob has returned, and the timeout passed is 0.
        std::optional<engine::JobPhaseStart> found;
        dialog_->WaitFor(
            [&](const platform::Message& message) {
                const auto* start = message.PayloadAs<engine::JobPhaseStart>();
                if (message.msg != engine::kWmJobPhase || start == nullptr ||
                    start->phase != engine::JobPhase::Uploading)
                    return false;
                found = *start;
                return true;
            },
            0);
        return found;
    }

    Server server_;
    std::unique_ptr<ftp::CFtpObject> session_;
    ftptest::RecordingSink log_;
    ftptest::RecordingSink state_;
    ftptest::RecordingSink dialog_;
    // Set by RunJob and read by the cancel hooks, so it is the worker of the job in progress.
    std::shared_ptr<engine::CEncryptDecryptProgressThread> worker_;
};

struct EncryptUploadCase {
    const char* name;
    Peer peer;
    bool pack;
    // Each name is written into the server folder as "taken" before the upload, so the job has to
    // pick free names.
    std::vector<std::string> alreadyOnServer;
    std::vector<std::string> expectedUploads;  // the names the server gave them, in order
    // Lets gtest show the case by its name instead of its bytes.
    friend void PrintTo(const EncryptUploadCase& c, std::ostream* os) { *os << c.name; }
};

class EncryptUpload : public FtpJobsTest, public testing::WithParamInterface<EncryptUploadCase> {};

TEST_P(EncryptUpload, TheServerGetsTheEnvelopesUnderFreeNamesAndNothingStaysStaged) {
    const EncryptUploadCase& c = GetParam();
    StartServer(c.peer);
    // A skip or fatal failure in StartServer ends only that helper; returning here stops the test.
    if (IsSkipped() || HasFatalFailure())
        return;
    for (const auto& name : c.alreadyOnServer)
        WriteFile(server_.folder / name, "taken");
    server_.GiveToServer();
    Connect();
    ASSERT_FALSE(HasFatalFailure());

    const auto report = WriteFile(dir_ / "src/report.doc", RandomBytes(200000, 3));
    WriteFile(dir_ / "src/docs/a.txt", "alpha");
    WriteFile(dir_ / "src/docs/sub/b.txt", "beta");
    // The target is empty, so the envelopes end up on the server named in the account. The pack
    // flag selects one archive for the whole selection.
    auto request = Request({report.string(), (dir_ / "src/docs").string()}, "", c.pack);
    request->AddRecipient(Bob());
    auto job = RunJob(engine::JobKind::EncryptUpload, *request, {Item("", "")});

    EXPECT_TRUE(boxes_.texts().empty()) << boxes_.texts().front();
    EXPECT_EQ(job->result, engine::kJobDone);
    EXPECT_TRUE(job->batchSucceeded);
    std::vector<std::string> uploaded;
    for (const auto& item : job->uploads)
        uploaded.push_back(item->remoteName);
    EXPECT_EQ(uploaded, c.expectedUploads);
    EXPECT_EQ(ScratchLeftovers(), std::vector<std::string>{});
    EXPECT_TRUE(fs::exists(report));  // the sources stay
    EXPECT_EQ(worker_->state(), engine::kStateEncryptUploadUpload);

    // What arrived decrypts to the selection again.
    fs::create_directories(dir_ / "out");
    std::vector<std::string> envelopes;
    // Every expected name must exist on the server; those envelopes are then decrypted locally
    // into out.
    for (const auto& name : c.expectedUploads) {
        ASSERT_TRUE(fs::exists(server_.folder / name)) << name;
        envelopes.push_back((server_.folder / name).string());
    }
    Decrypt(envelopes, (dir_ / "out").string());
    EXPECT_TRUE(boxes_.texts().empty());
    // When packed, the single envelope "docs.zip.P7M" unpacks into out/docs, the name up to its
    // first dot. That folder holds report.doc and the folder docs, hence the path
    // out/docs/docs/sub/b.txt.
    if (c.pack) {
        EXPECT_EQ(ReadFile(dir_ / "out/docs/report.doc"), ReadFile(report));
        EXPECT_EQ(ReadFile(dir_ / "out/docs/docs/sub/b.txt"), "beta");
    } else {
        std::string plain;
        for (const auto& name : c.expectedUploads) {
            // Strips ".P7M" from the report's envelope name. For example, "(复件2)report.doc.P7M"
            // gives "(复件2)report.doc", which is the name the decryption writes.
            if (name.find("report") != std::string::npos)
                plain = name.substr(0, name.size() - std::string(".P7M").size());
        }
        EXPECT_EQ(ReadFile(dir_ / "out" / plain), ReadFile(report));
        // docs.ZIP holds only the folder docs: it unpacks one level deep.
        EXPECT_EQ(ReadFile(dir_ / "out/docs/a.txt"), "alpha");
    }
}

// In the taken-names case, report.doc.P7M and (复件1)report.doc.P7M already exist, so the report
// goes up as (复件2)report.doc.P7M while docs.ZIP.P7M is free. One by one, the folder is zipped as
// ".ZIP"; the packed archive ends in ".zip" and takes the last item's name, docs.
INSTANTIATE_TEST_SUITE_P(
    Cases, EncryptUpload,
    testing::Values(
        EncryptUploadCase{
            "OneByOneAnonymous", Peer::Vsftpd, false, {}, {"docs.ZIP.P7M", "report.doc.P7M"}},
        EncryptUploadCase{"TakenNamesGetTheCopyPrefix",
                          Peer::Pyftpd,
                          false,
                          {"report.doc.P7M", "(复件1)report.doc.P7M"},
                          {"docs.ZIP.P7M", "(复件2)report.doc.P7M"}},
        EncryptUploadCase{"PackedUnderTheLastItemsName", Peer::Pyftpd, true, {}, {"docs.zip.P7M"}}),
    [](const testing::TestParamInfo<EncryptUploadCase>& info) { return info.param.name; });

// vsftpd already holds data.bin, so the upload goes to (复件1)data.bin and the old file keeps
// "taken". The folder tree is sent unchanged.
TEST_F(FtpJobsTest, PlainUploadSendsFilesAndTreesUnchanged) {
    StartServer(Peer::Vsftpd);
    if (IsSkipped() || HasFatalFailure())
        return;
    WriteFile(server_.folder / "data.bin", "taken");
    server_.GiveToServer();
    Connect();
    ASSERT_FALSE(HasFatalFailure());
    const std::string bytes = RandomBytes(1500000, 5);
    WriteFile(dir_ / "src/data.bin", bytes);
    WriteFile(dir_ / "src/tree/sub/c.txt", "gamma");
    auto request = engine::NewRequest();
    auto job = RunJob(
        engine::JobKind::UploadOnly, *request,
        {Item((dir_ / "src").string(), "data.bin"), Item((dir_ / "src").string(), "tree", true)});
    EXPECT_TRUE(boxes_.texts().empty());
    EXPECT_EQ(job->result, engine::kJobDone);
    EXPECT_EQ(job->items.front()->remoteName, "(复件1)data.bin");
    EXPECT_EQ(ReadFile(server_.folder / "(复件1)data.bin"), bytes);
    EXPECT_EQ(ReadFile(server_.folder / "data.bin"), "taken");
    EXPECT_EQ(ReadFile(server_.folder / "tree/sub/c.txt"), "gamma");
    EXPECT_EQ(dialog_->Count(ftp::kWmFtpProgress, ftp::kProgressBatchFinished), 1);
    // With a folder in the batch the dialog is given no sizes and counts per file.
    const auto phase = UploadPhase();
    ASSERT_TRUE(phase.has_value());
    EXPECT_EQ(phase->fileCount, 2);
    EXPECT_TRUE(phase->fileBytes.empty());
}

// A batch of files tells the dialog each file's size, so that one bar runs over the batch.
TEST_F(FtpJobsTest, AnUploadBatchOfFilesTellsTheDialogEachFilesSize) {
    StartServer(Peer::Pyftpd);
    if (IsSkipped() || HasFatalFailure())
        return;
    server_.GiveToServer();
    Connect();
    ASSERT_FALSE(HasFatalFailure());
    WriteFile(dir_ / "src/one.bin", RandomBytes(300000, 7));
    WriteFile(dir_ / "src/two.bin", RandomBytes(700000, 8));
    auto request = engine::NewRequest();
    auto job = RunJob(
        engine::JobKind::UploadOnly, *request,
        {Item((dir_ / "src").string(), "one.bin"), Item((dir_ / "src").string(), "two.bin")});
    EXPECT_TRUE(boxes_.texts().empty());
    EXPECT_EQ(job->result, engine::kJobDone);
    EXPECT_EQ(ReadFile(server_.folder / "two.bin"), ReadFile(dir_ / "src/two.bin"));
    const auto phase = UploadPhase();
    ASSERT_TRUE(phase.has_value());
    EXPECT_EQ(phase->fileName, "one.bin");
    EXPECT_EQ(phase->fileCount, 2);
    // 300000 + 700000 gives the totalBytes of 1000000, and fileName names the first item of the
    // batch.
    EXPECT_EQ(phase->fileBytes, (std::vector<std::uint64_t>{300000, 700000}));
    EXPECT_EQ(phase->totalBytes, 1000000u);
}

// The envelope is made locally for Bob and copied into the server folder next to a plain
// readme.txt. With pyftpd no GiveToServer is needed.
TEST_F(FtpJobsTest, DownloadThenDecryptWritesThePlainFileBesideTheDownload) {
    StartServer(Peer::Pyftpd);
    if (IsSkipped() || HasFatalFailure())
        return;
    const std::string bytes = RandomBytes(700000, 9);
    const auto plain = WriteFile(dir_ / "src/photo.raw", bytes);
    fs::create_directories(dir_ / "box");
    auto encrypted = Request({plain.string()}, (dir_ / "box").string(), false);
    encrypted->AddRecipient(Bob());
    Encrypt(*encrypted);
    fs::copy_file(dir_ / "box/photo.raw.P7M", server_.folder / "photo.raw.P7M");
    WriteFile(server_.folder / "readme.txt", "not encrypted");
    Connect();
    ASSERT_FALSE(HasFatalFailure());
    // The target already holds a file of the download's name: the download takes the next
    // free name and the decryption follows it.
    WriteFile(dir_ / "out/photo.raw.P7M", "older");

    auto request = engine::NewRequest();
    request->SetTarget((dir_ / "out").string());
    auto job = RunJob(engine::JobKind::DownloadDecrypt, *request,
                      {Item("", "photo.raw.P7M"), Item("", "readme.txt")});
    EXPECT_EQ(job->result, engine::kJobDone);
    EXPECT_TRUE(job->batchSucceeded);
    // Without queued tasks, WaitForDecryptGroup would pump its full 120 s for a group that never
    // comes, hence ASSERT.
    ASSERT_TRUE(job->tasksQueued);
    EXPECT_EQ(worker_->state(), engine::kStateDownloadDone);
    ASSERT_TRUE(WaitForDecryptGroup());
    EXPECT_TRUE(boxes_.texts().empty()) << boxes_.texts().front();
    // The download took (复件1)photo.raw.P7M because out already held photo.raw.P7M, and the
    // decryption wrote (复件1)photo.raw beside it. readme.txt arrives unchanged.
    EXPECT_EQ(ReadFile(dir_ / "out/(复件1)photo.raw"), bytes);
    EXPECT_EQ(ReadFile(dir_ / "out/readme.txt"), "not encrypted");
    EXPECT_EQ(ReadFile(dir_ / "out/photo.raw.P7M"), "older");
    // Both the downloaded envelope and the older file stay, and no other file is written.
    EXPECT_EQ(Names(dir_ / "out"),
              (std::vector<std::string>{"(复件1)photo.raw", "(复件1)photo.raw.P7M", "photo.raw.P7M",
                                        "readme.txt"}));
}

// Downloading a name the server lacks fails the batch: no file appears in out, no decryption is
// queued, and exactly one batch-failed progress message is sent.
TEST_F(FtpJobsTest, AFailedDownloadLeavesNothingAndQueuesNoDecryption) {
    StartServer(Peer::Pyftpd);
    if (IsSkipped() || HasFatalFailure())
        return;
    Connect();
    ASSERT_FALSE(HasFatalFailure());
    fs::create_directories(dir_ / "out");
    auto request = engine::NewRequest();
    request->SetTarget((dir_ / "out").string());
    auto job = RunJob(engine::JobKind::DownloadDecrypt, *request, {Item("", "missing.P7M")});
    EXPECT_EQ(job->result, engine::kJobFailed);
    EXPECT_FALSE(job->tasksQueued);
    EXPECT_TRUE(fs::is_empty(dir_ / "out"));
    EXPECT_EQ(dialog_->Count(ftp::kWmFtpProgress, ftp::kProgressBatchFailed), 1);
    EXPECT_TRUE(session_->BatchQueue().IsEmpty());  // nothing left for a later batch
}

TEST_F(FtpJobsTest, AnUploadRefusedByTheServerLeavesNoStagedFile) {
    StartServer(Peer::Vsftpd);
    if (IsSkipped() || HasFatalFailure())
        return;
    server_.account.serverAddress = "127.0.0.1";  // the anonymous root is not writable
    Connect();
    ASSERT_FALSE(HasFatalFailure());
    const auto file = WriteFile(dir_ / "src/report.doc", "report");
    auto job = RunJob(engine::JobKind::EncryptUpload, *Request({file.string()}, "", false),
                      {Item("", "")});
    EXPECT_EQ(job->result, engine::kJobFailed);
    EXPECT_FALSE(job->batchSucceeded);
    EXPECT_EQ(ScratchLeftovers(), std::vector<std::string>{});
    // server_.folder still points at pub, so the root is checked directly.
    EXPECT_FALSE(fs::exists(server_.vsftpd.root / "report.doc.P7M"));
    EXPECT_TRUE(fs::exists(file));
    EXPECT_TRUE(session_->BatchQueue().IsEmpty());
}

struct DeleteCase {
    const char* name;
    const char* startFolder;  // "" is the anonymous root, which takes no uploads
    // Whether the envelope is expected to reach the server.
    bool uploaded;
    friend void PrintTo(const DeleteCase& c, std::ostream* os) { *os << c.name; }
};

class DeleteAfterUpload : public FtpJobsTest, public testing::WithParamInterface<DeleteCase> {};

// With the setting "delete after encryption" a selection goes only once its encrypted copy is on
// the server: a refused upload keeps it.
TEST_P(DeleteAfterUpload, TheSelectionGoesOnlyAfterTheUploadSucceeded) {
    StartServer(Peer::Vsftpd);
    if (IsSkipped() || HasFatalFailure())
        return;
    server_.account.serverAddress = std::string("127.0.0.1") + GetParam().startFolder;
    Connect();
    ASSERT_FALSE(HasFatalFailure());
    SetDeleteAfterEncrypt(true);
    const auto file = WriteFile(dir_ / "src/report.doc", "report");
    auto request = Request({file.string()}, "", false);
    // Origin 1 together with the delete setting is what makes the job delete its sources.
    request->Origin = 1;
    auto job = RunJob(engine::JobKind::EncryptUpload, *request, {Item("", "")});
    EXPECT_EQ(job->batchSucceeded, GetParam().uploaded);
    EXPECT_EQ(fs::exists(server_.folder / "report.doc.P7M"), GetParam().uploaded);
    // The source exists exactly when the upload did not happen.
    EXPECT_EQ(fs::exists(file), !GetParam().uploaded);
    EXPECT_EQ(ScratchLeftovers(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Cases, DeleteAfterUpload,
                         testing::Values(DeleteCase{"Uploaded", "/pub", true},
                                         DeleteCase{"Refused", "", false}),
                         [](const testing::TestParamInfo<DeleteCase>& info) {
                             return info.param.name;
                         });

// There is no server and no session, so RunJob passes a null session. The job fails before
// encrypting, one message is shown and the dialog gets a single close.
TEST_F(FtpJobsTest, WithoutAConnectionNothingIsEncryptedOrSent) {
    const auto file = WriteFile(dir_ / "src/report.doc", "report");
    auto job = RunJob(engine::JobKind::EncryptUpload, *Request({file.string()}, "", false),
                      {Item("", "")}, false);
    EXPECT_EQ(job->result, engine::kJobFailed);
    EXPECT_EQ(boxes_.texts(), std::vector<std::string>{"请先连接服务器！"});
    EXPECT_EQ(ScratchLeftovers(), std::vector<std::string>{});
    EXPECT_EQ(dialog_->Count(engine::kWmClose), 1);
}

TEST_F(FtpJobsTest, CancelWhileEncryptingSendsNothingAndLeavesTheNextBatchAlone) {
    StartServer(Peer::Pyftpd);
    if (IsSkipped() || HasFatalFailure())
        return;
    Connect();
    ASSERT_FALSE(HasFatalFailure());
    const auto first = WriteFile(dir_ / "src/a.doc", RandomBytes(300000, 21));
    const auto second = WriteFile(dir_ / "src/b.doc", RandomBytes(300000, 22));
    // The cancel button during the second item's encryption, as the dialog presses it.
    middleware_->beforeExecute = [&](int call) {
        // The argument counts the middleware's executions; 2 is the second item's.
        if (call == 2) {
            ftp::GlobalFtpState().FtpIdle = true;
            ftp::GlobalFtpState().TransferCancel = true;
            worker_->CancelCurOpr();
        }
    };
    auto job = RunJob(engine::JobKind::EncryptUpload,
                      *Request({first.string(), second.string()}, "", false), {Item("", "")});
    EXPECT_EQ(job->result, engine::kJobCancelled);
    EXPECT_TRUE(job->uploads.empty());
    EXPECT_EQ(Names(server_.folder), std::vector<std::string>{});
    EXPECT_EQ(ScratchLeftovers(), std::vector<std::string>{});
    EXPECT_TRUE(boxes_.texts().empty()) << boxes_.texts().front();
    // The job clears TransferCancel again, since a flag left set would drop the next batch.
    EXPECT_FALSE(ftp::GlobalFtpState().TransferCancel);

    // The session still takes the next job.
    middleware_->beforeExecute = nullptr;
    // The same session must still upload a plain file after the cancel.
    auto next = RunJob(engine::JobKind::UploadOnly, *engine::NewRequest(),
                       {Item((dir_ / "src").string(), "a.doc")});
    EXPECT_EQ(next->result, engine::kJobDone);
    EXPECT_EQ(ReadFile(server_.folder / "a.doc"), ReadFile(first));
}

struct CancelCase {
    const char* name;
    engine::JobKind kind;
    friend void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.name; }
};

class CancelUpload : public FtpJobsTest, public testing::WithParamInterface<CancelCase> {};

TEST_P(CancelUpload, CancelInTheMiddleLeavesNothingPartialOnTheServer) {
    StartServer(Peer::Pyftpd);
    if (IsSkipped() || HasFatalFailure())
        return;
    Connect();
    ASSERT_FALSE(HasFatalFailure());
    // 48u << 20 is 48 MiB, so the upload is still running when its first progress messages arrive.
    const auto big = WriteFile(dir_ / "src/big.bin", RandomBytes(48u << 20, 11));
    // The cancel button, pressed when the upload has started but is far from done: the dialog
    // raises the FTP cancel flag and then the worker's.
    std::atomic<int> cancelledAt{-1};
    // Only the first progress message with wParam from 1 to 49 acts. cancelledAt records it, so
    // later messages are ignored and the test can tell that the cancel happened.
    dialog_->SetHook([&](const platform::Message& m) {
        if (m.msg == ftp::kWmFtpProgress && m.wParam >= 1 && m.wParam < 50 &&
            cancelledAt.load() < 0) {
            cancelledAt = static_cast<int>(m.wParam);
            ftp::GlobalFtpState().FtpIdle = true;
            ftp::GlobalFtpState().TransferCancel = true;
            // worker_ is null until RunJob stores the worker.
            if (worker_)
                worker_->CancelCurOpr();
        }
    });
    std::shared_ptr<engine::FtpJob> job;
    // A plain upload sends the local file itself; the encrypted kind builds an envelope from the
    // request and uploads that.
    if (GetParam().kind == engine::JobKind::UploadOnly) {
        job = RunJob(GetParam().kind, *engine::NewRequest(),
                     {Item((dir_ / "src").string(), "big.bin")});
    } else {
        job = RunJob(GetParam().kind, *Request({big.string()}, "", false), {Item("", "")});
    }
    // Without a progress message in range, no cancel was pressed and the remaining checks would
    // test nothing.
    ASSERT_GE(cancelledAt.load(), 1) << "the upload never reported progress";
    EXPECT_EQ(job->result, engine::kJobCancelled);
    EXPECT_FALSE(job->batchSucceeded);
    EXPECT_EQ(Names(server_.folder), std::vector<std::string>{});
    EXPECT_EQ(ScratchLeftovers(), std::vector<std::string>{});
    EXPECT_TRUE(boxes_.texts().empty()) << boxes_.texts().front();
    EXPECT_FALSE(ftp::GlobalFtpState().TransferCancel);  // the next batch is not dropped
    EXPECT_TRUE(fs::exists(big));
}

INSTANTIATE_TEST_SUITE_P(Cases, CancelUpload,
                         testing::Values(CancelCase{"Plain", engine::JobKind::UploadOnly},
                                         CancelCase{"Encrypted", engine::JobKind::EncryptUpload}),
                         [](const testing::TestParamInfo<CancelCase>& info) {
                             return info.param.name;
                         });

}  // namespace
}  // namespace e2e
