/*
 * End-to-end tests of the local encryption and decryption pipeline on the PipelineE2E fixture.
 * Encrypt and Decrypt run requests through the worker and return the messages they posted, while
 * boxes_ collects the message boxes shown. The tests check envelope names, what lands in output
 * folders, which sources go under the delete setting with Origin 1, how failures, cancels and
 * out-of-memory are reported, and how long a decryption key stays unlocked. Hooks on middleware_
 * inject cancels, changes and exceptions at a given call, and fsyncprobe watches or fails syncs.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <random>

#include "crypto/keylib/key_library.h"
#include "engine/messages.h"
#include "engine/worker_thread.h"
#include "tests/pipeline/e2e_fixture.h"
#include "tests/pipeline/fsync_probe.h"
#include "tests/support/peers.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

// True when one posted message matches all three of msg, wParam and lParam.
bool Has(const std::vector<Posted>& posted, std::uint32_t msg, std::uintptr_t w, std::intptr_t l) {
    for (const auto& p : posted) {
        if (p.msg == msg && p.wParam == w && p.lParam == l)
            return true;
    }
    return false;
}

// Unlike the error_code form, this one throws when folder is missing, which fails the test at that
// point.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        names.push_back(e.path().lexically_relative(folder).string() +
                        (e.is_directory() ? "/" : ""));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A tree with a Chinese name, an empty folder and some incompressible data.
fs::path MakeTree(const fs::path& root) {
    WriteFile(root / "资料/报告.doc", "report");
    WriteFile(root / "资料/sub/data.bin", RandomBytes(300000, 7));
    fs::create_directories(root / "资料/empty");
    // Returns the folder 资料 itself, so selecting it selects the whole tree.
    return root / "资料";
}

TEST_F(PipelineE2E, OneByOneForOneselfRoundTripsFilesAndFolders) {
    auto file = WriteFile(dir_ / "src/report.doc", RandomBytes(100000, 1));
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(48));
    auto tree = MakeTree(dir_ / "src");
    fs::create_directories(dir_ / "box");
    // One by one, the file becomes report.doc.P7M, and the folder is zipped first and becomes
    // 资料.ZIP.P7M.
    auto posted = Encrypt(*Request({file.string(), tree.string()}, (dir_ / "box").string(), false));

    EXPECT_TRUE(boxes_.texts().empty()) << boxes_.texts().front();
    EXPECT_EQ(Names(dir_ / "box"), (std::vector<std::string>{"report.doc.P7M", "资料.ZIP.P7M"}));
    ASSERT_FALSE(posted.empty());
    EXPECT_TRUE(Has(posted, engine::kWmCryptProgress, engine::kProgressPacking,
                    engine::kPackingLastEntryPercent));  // the last entry: 10, never 100
    EXPECT_FALSE(Has(posted, engine::kWmCryptProgress, engine::kProgressPacking, 100));
    // The last message posted ends the job normally.
    EXPECT_EQ(posted.back().msg, engine::kWmCryptDone);
    EXPECT_EQ(posted.back().wParam, engine::kDoneJob);
    EXPECT_EQ(posted.back().lParam, engine::kEndOfJob);
    // With Origin 0 nothing was deleted, so the left pane is kept and only the right one is
    // reloaded.
    EXPECT_TRUE(
        Has(MainWindowPosts(), engine::kWmRefreshPanes, engine::kLeftKept, engine::kRightReloaded));
    EXPECT_TRUE(fs::exists(file));  // Origin 0: the sources stay

    fs::create_directories(dir_ / "out");
    auto done =
        Decrypt({(dir_ / "box/report.doc.P7M").string(), (dir_ / "box/资料.ZIP.P7M").string()},
                (dir_ / "out").string());
    EXPECT_TRUE(boxes_.texts().empty());
    EXPECT_EQ(ReadFile(dir_ / "out/report.doc"), ReadFile(file));
    // The archive holds only the folder 资料: its content comes back one level deep.
    EXPECT_EQ(ReadFile(dir_ / "out/资料/sub/data.bin"), ReadFile(tree / "sub/data.bin"));
    EXPECT_EQ(Names(dir_ / "out/资料"), Names(tree));
    EXPECT_FALSE(fs::exists(dir_ / "out/资料.ZIP"));  // unpacked and removed
    // The decryption's final report is a last-task report whose lParam equals that of the last
    // message posted.
    EXPECT_TRUE(
        Has(done, engine::kWmCryptDone, engine::kDoneLastTaskWithHandle, done.back().lParam));
}

TEST_F(PipelineE2E, PackedForOthersDecryptsToTheSameTree) {
    auto tree = MakeTree(dir_ / "src");
    auto file = WriteFile(dir_ / "src/notes.txt", "notes");
    fs::create_directories(dir_ / "box");
    // Packed, with a full file path as target: the whole selection goes into one envelope of
    // exactly that name.
    auto request =
        Request({tree.string(), file.string()}, (dir_ / "box/notes.txt.zip.P7M").string(), true);
    request->AddRecipient(Bob());
    Encrypt(*request);
    EXPECT_TRUE(boxes_.texts().empty());
    ASSERT_TRUE(fs::exists(dir_ / "box/notes.txt.zip.P7M"));

    fs::create_directories(dir_ / "out");
    Decrypt({(dir_ / "box/notes.txt.zip.P7M").string()}, (dir_ / "out").string());
    EXPECT_TRUE(boxes_.texts().empty());
    // "notes.txt.zip" is unpacked into the folder named up to its first dot.
    EXPECT_EQ(ReadFile(dir_ / "out/notes/notes.txt"), "notes");
    EXPECT_EQ(ReadFile(dir_ / "out/notes/资料/报告.doc"), "report");
    EXPECT_TRUE(fs::is_directory(dir_ / "out/notes/资料/empty"));
}

// Three runs into the same box: the first takes the plain name and the next two get (复件1) and
// (复件2). Decrypting into a folder that already holds report.doc writes (复件1)report.doc.
TEST_F(PipelineE2E, TakenNamesGetTheCopyPrefixOnBothSides) {
    auto file = WriteFile(dir_ / "src/report.doc", "v1");
    fs::create_directories(dir_ / "box");
    for (int i = 0; i < 3; ++i)
        Encrypt(*Request({file.string()}, (dir_ / "box").string(), false));
    EXPECT_EQ(Names(dir_ / "box"),
              (std::vector<std::string>{"(复件1)report.doc.P7M", "(复件2)report.doc.P7M",
                                        "report.doc.P7M"}));
    WriteFile(dir_ / "out/report.doc", "already here");
    Decrypt({(dir_ / "box/report.doc.P7M").string()}, (dir_ / "out").string());
    EXPECT_EQ(ReadFile(dir_ / "out/report.doc"), "already here");
    EXPECT_EQ(ReadFile(dir_ / "out/(复件1)report.doc"), "v1");
}

TEST_F(PipelineE2E, ARecipientWithoutCertificateRefusesTheItemAndWritesNothing) {
    auto file = WriteFile(dir_ / "src/report.doc", "secret");
    fs::create_directories(dir_ / "box");
    auto request = Request({file.string()}, (dir_ / "box").string(), false);
    request->AddRecipient("carol@example.cn");
    auto posted = Encrypt(*request);
    ASSERT_EQ(boxes_.texts().size(), 1u);
    EXPECT_NE(boxes_.texts()[0].find("carol@example.cn"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(dir_ / "box"));
    EXPECT_TRUE(Has(posted, engine::kWmCryptDone, engine::kDoneJob, engine::kEndByFailure));
}

// The file manager's "only me" record carries an empty recipient slot; empty slots name nobody
// and never make the real middleware look for a certificate of "".
TEST_F(PipelineE2E, EmptyRecipientSlotsAreSkipped) {
    auto file = WriteFile(dir_ / "src/report.doc", "for me and bob");
    fs::create_directories(dir_ / "box");
    auto request = Request({file.string()}, (dir_ / "box").string(), false);
    // AddRecipient accepts the empty slots too; the checks below show that they name nobody.
    for (const std::string& slot : {std::string(), Bob(), std::string()})
        ASSERT_TRUE(request->AddRecipient(slot));
    auto posted = Encrypt(*request);
    EXPECT_TRUE(boxes_.texts().empty()) << boxes_.texts().front();
    ASSERT_TRUE(fs::exists(dir_ / "box/report.doc.P7M"));
    EXPECT_FALSE(Has(posted, engine::kWmCryptDone, engine::kDoneJob, engine::kEndByFailure));

    fs::create_directories(dir_ / "out");
    Decrypt({(dir_ / "box/report.doc.P7M").string()}, (dir_ / "out").string());
    EXPECT_EQ(ReadFile(dir_ / "out/report.doc"), "for me and bob");
}

struct RefusalCase {
    const char* name;
    // The exact text of the single message box expected.
    const char* message;
    // Builds the target folder and returns it.
    std::string (*target)(const fs::path& dir);
    friend void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }
};

class PipelineRefusal : public PipelineE2E, public testing::WithParamInterface<RefusalCase> {};

TEST_P(PipelineRefusal, ShowsItsMessageAndWritesNothing) {
    auto file =
        WriteFile(dir_ / "src/report-of-the-quarter-with-a-long-descriptive-name.doc", "secret");
    // Built before encrypting. The long source name is what pushes the PathTooLong result past the
    // limit.
    const std::string target = GetParam().target(dir_.path());
    Encrypt(*Request({file.string()}, target, false));
    ASSERT_EQ(boxes_.texts().size(), 1u);
    EXPECT_EQ(boxes_.texts()[0], GetParam().message);
    EXPECT_EQ(boxes_.shown()[0].flags & 0x40000u, 0x40000u);  // top-most
    // BelowAFile's target is not a folder, so emptiness is checked only when the target is one.
    if (fs::is_directory(target))
        EXPECT_TRUE(fs::is_empty(target));
    EXPECT_EQ(ReadFile(file), "secret");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PipelineRefusal,
    testing::Values(RefusalCase{"BelowAFile", "无法创建文件,可能您没有在该文件夹创建文件的权限",
                                [](const fs::path& dir) {
                                    // Nobody, not even root, can create a file below a regular
                                    // file.
                                    return (WriteFile(dir / "plain", "x") / "sub").string();
                                }},
                    RefusalCase{"PathTooLong", "文件路径名过长，请到路径名较短的地方进行操作！",
                                [](const fs::path& dir) {
                                    // The folder and the write probe fit below
                                    // PATH_MAX, the result's name does not.
                                    fs::path deep = dir;
                                    // Components of 200 'd's (201 characters with the separator)
                                    // are added until the path has at least 3850 characters.
                                    while (deep.string().size() < 3850)
                                        deep /= std::string(200, 'd');
                                    // The last component fills the path to exactly 4060
                                    // characters, since s + 1 + (4060 - s - 1) = 4060. Adding "/",
                                    // the 54-character source name and ".P7M" gives 4119, above
                                    // the 4096 of PATH_MAX on Linux.
                                    deep /= std::string(4060 - deep.string().size() - 1, 'e');
                                    fs::create_directories(deep);
                                    return deep.string();
                                }}),
    [](const auto& info) { return std::string(info.param.name); });

// The third execution is cancelled, so f1.P7M and f2.P7M stay and nothing of f3 is left. Although
// Origin is 1 with the delete setting, every source stays.
TEST_F(PipelineE2E, CancelDuringTheThirdOfFiveKeepsTheFirstTwoAndDeletesNoSource) {
    SetDeleteAfterEncrypt(true);
    std::vector<std::string> items;
    for (int i = 1; i <= 5; ++i) {
        items.push_back(WriteFile(dir_ / "src" / ("f" + std::to_string(i)), "data").string());
    }
    fs::create_directories(dir_ / "box");
    middleware_->beforeExecute = [this](int call) {
        if (call == 3)
            lastWorker_->CancelCurOpr();
    };
    auto request = Request(items, (dir_ / "box").string(), false);
    request->Origin = 1;
    Encrypt(*request);
    EXPECT_TRUE(boxes_.texts().empty());  // a cancel is never reported as a failure
    EXPECT_EQ(Names(dir_ / "box"), (std::vector<std::string>{"f1.P7M", "f2.P7M"}));
    for (const auto& item : items)
        EXPECT_TRUE(fs::exists(item));
}

// After success both sources go, so the left pane is reloaded too.
TEST_F(PipelineE2E, OriginOneWithTheDeleteSettingRemovesTheSourcesAfterSuccess) {
    SetDeleteAfterEncrypt(true);
    auto file = WriteFile(dir_ / "src/report.doc", "data");
    auto tree = MakeTree(dir_ / "src");
    fs::create_directories(dir_ / "box");
    auto request = Request({file.string(), tree.string()}, (dir_ / "box").string(), false);
    request->Origin = 1;
    Encrypt(*request);
    EXPECT_TRUE(boxes_.texts().empty());
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(tree));
    EXPECT_EQ(Names(dir_ / "box").size(), 2u);
    EXPECT_TRUE(Has(MainWindowPosts(), engine::kWmRefreshPanes, engine::kLeftReloaded,
                    engine::kRightReloaded));
}

// Before a source is deleted, its envelope's data and then the envelope's folder entry are
// synced to disk.
TEST_F(PipelineE2E, TheEnvelopeIsOnDiskBeforeAnySourceIsDeleted) {
    SetDeleteAfterEncrypt(true);
    auto file = WriteFile(dir_ / "src/report.doc", "data");
    fs::create_directories(dir_ / "box");
    // Canonical because the probe reports the path that /proc/self/fd resolves to, which is
    // absolute with links resolved.
    const std::string box = fs::canonical(dir_ / "box").string();
    std::vector<std::string> syncedWhileSourcePresent;
    // Records each synced path while the source still exists; returning 0 lets every sync go
    // through.
    fsyncprobe::SetObserver([&](const std::string& path) {
        if (fs::exists(file))
            syncedWhileSourcePresent.push_back(path);
        return 0;
    });
    auto request = Request({file.string()}, (dir_ / "box").string(), false);
    request->Origin = 1;
    Encrypt(*request);
    fsyncprobe::SetObserver(nullptr);
    EXPECT_FALSE(fs::exists(file));
    // The envelope must be synced, and the box folder after it in the same list, both before the
    // source disappeared.
    const auto envelopeAt = std::find(syncedWhileSourcePresent.begin(),
                                      syncedWhileSourcePresent.end(), box + "/report.doc.P7M");
    ASSERT_NE(envelopeAt, syncedWhileSourcePresent.end());
    EXPECT_NE(std::find(envelopeAt, syncedWhileSourcePresent.end(), box),
              syncedWhileSourcePresent.end());
}

// An envelope that cannot be synced keeps its sources, and the user is told.
TEST_F(PipelineE2E, AnEnvelopeThatCannotBeSyncedKeepsItsSources) {
    SetDeleteAfterEncrypt(true);
    auto tree = MakeTree(dir_ / "src");
    fs::create_directories(dir_ / "box");
    // Every sync of a path ending in .P7M fails with EIO, and other syncs succeed.
    fsyncprobe::SetObserver(
        [](const std::string& path) { return path.ends_with(".P7M") ? EIO : 0; });
    auto request = Request({tree.string()}, (dir_ / "box").string(), false);
    request->Origin = 1;
    Encrypt(*request);
    fsyncprobe::SetObserver(nullptr);
    EXPECT_TRUE(fs::exists(tree / "sub/data.bin"));
    ASSERT_EQ(boxes_.texts().size(), 1u);
    // The single message names the envelope that could not be synced.
    EXPECT_NE(boxes_.texts()[0].find("资料.ZIP.P7M"), std::string::npos) << boxes_.texts()[0];
}

// The box lies inside the selected folder: the new envelope survives the deletion of the
// sources and opens, the box keeps what it held, and the message names the box.
TEST_F(PipelineE2E, ABoxInsideTheSelectedFolderKeepsTheNewEnvelope) {
    ORVO_REQUIRE_PROGRAM(unzip, "unzip");
    SetDeleteAfterEncrypt(true);
    auto tree = MakeTree(dir_ / "src");
    // The box lies inside the selected folder itself.
    const fs::path box = tree / "box";
    WriteFile(box / "older.P7M", "kept");
    auto request = Request({tree.string()}, box.string(), false);
    request->Origin = 1;
    Encrypt(*request);

    const fs::path envelope = box / "资料.ZIP.P7M";
    ASSERT_TRUE(fs::exists(envelope));
    fs::create_directories(dir_ / "open");
    // OpenAsAlice returns the decrypted content, which is written out as a zip; unzip -Z1 lists
    // its entry names one per line.
    const auto zip =
        WriteFile(dir_ / "open/资料.zip", OpenAsAlice(envelope.string(), (dir_ / "open").string()));
    auto listed = testsupport::RunCommand({unzip, "-Z1", zip.string()});
    EXPECT_NE(listed.output.find("资料/sub/data.bin"), std::string::npos) << listed.output;
    // Everything in the tree went except the box, its older envelope and the new one.
    EXPECT_EQ(Names(tree), (std::vector<std::string>{"box/", "box/older.P7M", "box/资料.ZIP.P7M"}));
    EXPECT_EQ(ReadFile(box / "older.P7M"), "kept");
    ASSERT_EQ(boxes_.texts().size(), 1u);
    EXPECT_NE(boxes_.texts()[0].find(box.string()), std::string::npos) << boxes_.texts()[0];
}

// Only the files that went into the archive are deleted: a file created or changed while the
// job ran, a link, a FIFO and a socket stay, and the message names them.
TEST_F(PipelineE2E, OnlyWhatWasArchivedIsDeletedAndTheRestIsNamed) {
    SetDeleteAfterEncrypt(true);
    auto tree = MakeTree(dir_ / "src");
    auto outside = WriteFile(dir_ / "outside/secret.txt", "outside");
    // A link to a file outside the tree, a FIFO and a bound Unix socket are put into the
    // selection.
    fs::create_symlink(outside, tree / "link");
    ASSERT_EQ(mkfifo((tree / "fifo").c_str(), 0600), 0);
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string sockPath = (tree / "sub/sock").string();
    // sun_path must hold the path with its terminating NUL, so the path has to be shorter than the
    // array; the memcpy copies the NUL too.
    ASSERT_LT(sockPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, sockPath.c_str(), sockPath.size() + 1);
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    auto changed = WriteFile(tree / "sub/changed.txt", "before");
    fs::create_directories(dir_ / "box");
    // Runs at each middleware execution, after packing. It adds late.txt and rewrites changed.txt,
    // so neither matches what was archived.
    middleware_->beforeExecute = [&](int) {
        WriteFile(tree / "sub/late.txt", "late");
        WriteFile(changed, "changed after packing");
    };
    auto request = Request({tree.string()}, (dir_ / "box").string(), false);
    request->Origin = 1;
    Encrypt(*request);
    close(sock);

    EXPECT_EQ(Names(dir_ / "box"), (std::vector<std::string>{"资料.ZIP.P7M"}));
    const std::vector<std::string> left = {"fifo", "link", "sub/changed.txt", "sub/late.txt",
                                           "sub/sock"};
    std::vector<std::string> expected = left;
    // Inserting "sub/" at index 2 gives the sorted listing fifo, link, sub/, sub/changed.txt,
    // sub/late.txt, sub/sock; data.bin, 报告.doc and empty/ are gone.
    expected.insert(expected.begin() + 2, "sub/");
    EXPECT_EQ(Names(tree), expected);
    EXPECT_EQ(ReadFile(outside), "outside");
    EXPECT_EQ(ReadFile(changed), "changed after packing");
    ASSERT_EQ(boxes_.texts().size(), 1u);
    // The one message names each entry that stayed.
    for (const auto& name : left)
        EXPECT_NE(boxes_.texts()[0].find((tree / name).string()), std::string::npos) << name;
}

// A selected link is unlinked; what it points to keeps its content and its mode.
TEST_F(PipelineE2E, ASelectedLinkIsUnlinkedAndItsTargetUntouched) {
    SetDeleteAfterEncrypt(true);
    const fs::path privateFolder = dir_ / "private";
    WriteFile(privateFolder / "plan.txt", "plan");
    // The targets get modes 0700 and 0600, which are checked again after the job.
    fs::permissions(privateFolder, fs::perms::owner_all);
    const auto privateFile = WriteFile(dir_ / "private.txt", "note");
    fs::permissions(privateFile, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directories(dir_ / "src");
    fs::create_directory_symlink(privateFolder, dir_ / "src/folder-link");
    fs::create_symlink(privateFile, dir_ / "src/file-link");
    fs::create_directories(dir_ / "box");
    auto request = Request({(dir_ / "src/folder-link").string(), (dir_ / "src/file-link").string()},
                           (dir_ / "box").string(), false);
    request->Origin = 1;
    Encrypt(*request);

    EXPECT_TRUE(boxes_.texts().empty());
    // The folder link is zipped like a folder, and the file link is encrypted like a file.
    EXPECT_EQ(Names(dir_ / "box"),
              (std::vector<std::string>{"file-link.P7M", "folder-link.ZIP.P7M"}));
    // symlink_status checks the link itself rather than following it to its target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "src/folder-link")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "src/file-link")));
    EXPECT_EQ(fs::status(privateFolder).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(privateFile).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(ReadFile(privateFolder / "plan.txt"), "plan");
    EXPECT_EQ(ReadFile(privateFile), "note");
}

TEST_F(PipelineE2E, AFailingTaskInAGroupOfThreeLetsTheOthersThrough) {
    fs::create_directories(dir_ / "box");
    std::vector<std::string> encrypted;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        auto file = WriteFile(dir_ / "src" / name, name);
        Encrypt(*Request({file.string()}, (dir_ / "box").string(), false));
        encrypted.push_back((dir_ / "box" / (std::string(name) + ".P7M")).string());
    }
    // Damage the second envelope in its encrypted content.
    std::string damaged = ReadFile(encrypted[1]);
    // Flips the bits of the byte 20 bytes from the end, inside the encrypted content.
    damaged[damaged.size() - 20] ^= 0x55;
    WriteFile(encrypted[1], damaged);
    fs::create_directories(dir_ / "out");
    auto posted = Decrypt(encrypted, (dir_ / "out").string());
    EXPECT_EQ(ReadFile(dir_ / "out/a.txt"), "a.txt");
    EXPECT_EQ(ReadFile(dir_ / "out/c.txt"), "c.txt");
    EXPECT_FALSE(fs::exists(dir_ / "out/b.txt"));
    EXPECT_EQ(Names(dir_ / "out"), (std::vector<std::string>{"a.txt", "c.txt"}));  // no leftovers
    EXPECT_EQ(boxes_.texts().size(), 1u);
    int lastReports = 0;
    for (const auto& p : posted) {
        // Exactly one group-ending report arrives, although one task failed.
        if (p.msg == engine::kWmCryptDone && engine::EndsGroup(p.wParam))
            ++lastReports;
    }
    EXPECT_EQ(lastReports, 1);
}

// Running out of memory on a worker fails that job with a message; the program goes on, the
// dialog closes and the sources stay.
TEST_F(PipelineE2E, OutOfMemoryInAnEncryptionFailsTheJobWithAMessage) {
    SetDeleteAfterEncrypt(true);
    auto file = WriteFile(dir_ / "src/report.doc", "data");
    fs::create_directories(dir_ / "box");
    // Every middleware execution throws std::bad_alloc.
    middleware_->beforeExecute = [](int) { throw std::bad_alloc(); };
    auto request = Request({file.string()}, (dir_ / "box").string(), false);
    request->Origin = 1;
    auto posted = Encrypt(*request);
    EXPECT_TRUE(Has(posted, engine::kWmCryptDone, engine::kDoneJob, engine::kEndByFailure));
    // The left pane is kept because the source was not deleted.
    EXPECT_TRUE(
        Has(MainWindowPosts(), engine::kWmRefreshPanes, engine::kLeftKept, engine::kRightReloaded));
    EXPECT_EQ(boxes_.texts(), (std::vector<std::string>{"内存不足，任务未能完成"}));
    EXPECT_TRUE(fs::exists(file));
    EXPECT_TRUE(Names(dir_ / "box").empty());
}

// The same in a decryption: the task is reported, the key lock released, so the next task of
// the group still runs.
TEST_F(PipelineE2E, OutOfMemoryInADecryptionReportsTheTaskAndLetsTheNextOneRun) {
    fs::create_directories(dir_ / "box");
    std::vector<std::string> encrypted;
    for (const char* name : {"a.txt", "b.txt"}) {
        auto file = WriteFile(dir_ / "src" / name, name);
        Encrypt(*Request({file.string()}, (dir_ / "box").string(), false));
        encrypted.push_back((dir_ / "box" / (std::string(name) + ".P7M")).string());
    }
    // Only the first decryption, that of a.txt, throws.
    middleware_->beforeDecrypt = [](int call) {
        if (call == 1)
            throw std::bad_alloc();
    };
    fs::create_directories(dir_ / "out");
    auto posted = Decrypt(encrypted, (dir_ / "out").string());
    EXPECT_EQ(Names(dir_ / "out"), (std::vector<std::string>{"b.txt"}));
    EXPECT_EQ(boxes_.texts(), (std::vector<std::string>{"内存不足，任务未能完成"}));
    int reports = 0;
    for (const auto& p : posted) {
        // Counts the per-task reports; both tasks report, the failed one included.
        if (p.msg == engine::kWmCryptDone && p.wParam >= engine::kDoneTaskWithHandle &&
            p.wParam <= engine::kDoneLastTask)
            ++reports;
    }
    EXPECT_EQ(reports, 2);
}

// Is the identity's key unlocked now (column 6 of the key table).
bool UnlockedNow(const std::string& identity) {
    // The argument values are passed as they stand. Any result other than KAVEM_S_OK counts as
    // locked.
    keylib::Cell table;
    if (keylib::GetAllSpecPrivates(256, 0, &table) != KAVEM_S_OK)
        return false;
    // bound(1).elements is the row count. Column 1 holds the identity, and column 6 is 1 while the
    // key is unlocked; an identity that is not found counts as locked.
    for (long row = 0; row < table.array->bound(1).elements; ++row) {
        if (table.array->At({1, row})->text == identity)
            return table.array->At({6, row})->number == 1;
    }
    return false;
}

class PipelineKeyScopes : public PipelineE2E {
  protected:
    // Small files encrypted for Alice into box/; returns the envelopes.
    std::vector<std::string> Envelopes(int count) {
        std::vector<std::string> sources;
        std::vector<std::string> envelopes;
        for (int i = 0; i < count; ++i) {
            std::string name = "note" + std::to_string(i) + ".txt";
            sources.push_back(WriteFile(dir_ / "src" / name, name).string());
            envelopes.push_back((dir_ / "box" / (name + ".P7M")).string());
        }
        // The box is created after the sources are written, and then a single request encrypts all
        // of them one by one.
        fs::create_directories(dir_ / "box");
        Encrypt(*Request(sources, (dir_ / "box").string(), false));
        return envelopes;
    }
    // Decrypts into a new folder; the number of files written.
    std::size_t DecryptInto(const std::vector<std::string>& envelopes, const std::string& folder) {
        fs::create_directories(dir_ / folder);
        Decrypt(envelopes, (dir_ / folder).string());
        // Counts every entry below the folder, nested ones included.
        return Names(dir_ / folder).size();
    }
};

TEST_F(PipelineKeyScopes, AskingAtEveryDecryptionAsksOncePerGroupAndForgetsTheKeyAfterIt) {
    auto envelopes = Envelopes(4);
    // A wrong password first: asked again for the same file, then never for the group's others.
    firstPasswords_.push_back("not it");
    // Two questions for four files: the wrong answer and then the right one, both for the first
    // file.
    EXPECT_EQ(DecryptInto(envelopes, "out1"), 4u);
    EXPECT_EQ(PasswordQuestions(), 2);
    EXPECT_TRUE(boxes_.texts().empty()) << boxes_.texts().front();
    EXPECT_EQ(ReadFile(dir_ / "out1/note3.txt"), "note3.txt");
    EXPECT_FALSE(UnlockedNow(Alice()));  // released with the group

    // The next decryption is another group: asked once again.
    EXPECT_EQ(DecryptInto({envelopes[0], envelopes[1]}, "out2"), 2u);
    // One more question for the second group, so the total is 3.
    EXPECT_EQ(PasswordQuestions(), 3);
    EXPECT_FALSE(UnlockedNow(Alice()));
}

TEST_F(PipelineKeyScopes, KeepingKeysForTheRunAsksOnceForEveryGroup) {
    auto envelopes = Envelopes(3);
    // With 1 the key stays unlocked across groups: one question covers two decryptions of 3 files
    // each.
    keylib::SetDecEnabled(1);
    EXPECT_EQ(DecryptInto(envelopes, "out1"), 3u);
    EXPECT_EQ(DecryptInto(envelopes, "out2"), 3u);
    EXPECT_EQ(PasswordQuestions(), 1);
    EXPECT_TRUE(UnlockedNow(Alice()));
    // Asking at every decryption again: the key kept for the run is forgotten at once.
    keylib::SetDecEnabled(0);
    EXPECT_FALSE(UnlockedNow(Alice()));
}

TEST_F(PipelineE2E, CancellingThePasswordShowsNothingAndLeavesNothing) {
    auto file = WriteFile(dir_ / "src/report.doc", "data");
    fs::create_directories(dir_ / "box");
    Encrypt(*Request({file.string()}, (dir_ / "box").string(), false));
    // The password dialog is cancelled, which must give no message and no output.
    cancelPassword_ = true;
    fs::create_directories(dir_ / "out");
    Decrypt({(dir_ / "box/report.doc.P7M").string()}, (dir_ / "out").string());
    EXPECT_TRUE(boxes_.texts().empty()) << boxes_.texts().front();
    EXPECT_TRUE(fs::is_empty(dir_ / "out"));
}

TEST_F(PipelineE2E, AWrongPasswordIsShownAndLeavesNothing) {
    auto file = WriteFile(dir_ / "src/report.doc", "data");
    fs::create_directories(dir_ / "box");
    Encrypt(*Request({file.string()}, (dir_ / "box").string(), false));
    // A wrong password must give a message and no output.
    password_ = "not it";
    fs::create_directories(dir_ / "out");
    Decrypt({(dir_ / "box/report.doc.P7M").string()}, (dir_ / "out").string());
    ASSERT_FALSE(boxes_.texts().empty());
    EXPECT_TRUE(fs::is_empty(dir_ / "out"));
}

TEST_F(PipelineE2E, AFullDiskShowsAMessageLeavesNoPartialOutputAndKeepsTheSources) {
    // A 256 KiB tmpfs serves as the box, and the 1 MiB source (1 << 20 random bytes) cannot fit
    // there as an envelope. Mounting needs root: it is skipped outside CI and fails under CI.
    testsupport::ScopedTmpfs disk(dir_ / "small", "size=256k");
    if (!disk.mounted()) {
        if (testsupport::InCi())
            FAIL() << "cannot mount a tmpfs under CI";
        GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    SetDeleteAfterEncrypt(true);
    auto file = WriteFile(dir_ / "src/big.bin", RandomBytes(1 << 20, 3));
    auto request = Request({file.string()}, (dir_ / "small").string(), false);
    request->Origin = 1;
    Encrypt(*request);
    ASSERT_EQ(boxes_.texts().size(), 1u);
    EXPECT_FALSE(boxes_.texts()[0].empty());
    // The partly written envelope is removed, and the source survives despite the delete setting.
    EXPECT_TRUE(fs::is_empty(dir_ / "small"));
    EXPECT_TRUE(fs::exists(file));
}

}  // namespace
}  // namespace e2e
