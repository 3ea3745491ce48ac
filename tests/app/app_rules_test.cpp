// The toolkit-free rules of the program: network paths, pending requests, the start-up steps,
// the update component and the command table.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <climits>

#include <filesystem>

#include "app/box_folder_rules.h"
#include "app/frame_commands.h"
#include "app/pending_request.h"
#include "app/startup_steps.h"
#include "app/update_component.h"
#include "platform/paths.h"
#include "store/config_store.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A mount table in the /proc/mounts format. It has an NFS mount, a CIFS mount whose space is
// written \040, a local ext4 mount nested under the NFS one, and a gvfs FUSE mount.
constexpr const char* kMounts =
    "/dev/sda1 / ext4 rw 0 0\n"
    "server:/export /mnt/nfs nfs4 rw 0 0\n"
    "//fs/share /mnt/smb\\040share cifs rw 0 0\n"
    "/dev/sdb1 /mnt/nfs/local ext4 rw 0 0\n"
    "gvfsd-fuse /run/user/1000/gvfs fuse.gvfsd-fuse rw 0 0\n";

struct PathCase {
    const char* path;
    bool network;
};

class NetworkPathTest : public testing::TestWithParam<PathCase> {};

TEST_P(NetworkPathTest, JudgedByFormAndLongestMountPoint) {
    EXPECT_EQ(app::IsNetworkPath(GetParam().path, kMounts), GetParam().network) << GetParam().path;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, NetworkPathTest,
    testing::Values(PathCase{"\\\\server\\share\\dir", true}, PathCase{"//server/share", true},
                    PathCase{"smb://server/share", true}, PathCase{"/home/a/box", false},
                    PathCase{"/mnt/nfs", true}, PathCase{"/mnt/nfs/data", true},
                    PathCase{"/mnt/nfsother", false}, PathCase{"/mnt/nfs/local/box", false},
                    PathCase{"/mnt/smb share/x", true},
                    PathCase{"/run/user/1000/gvfs/smb-share:server=a,share=b", true}));

TEST(BoxFolderRules, AWritableLocalFolderIsAcceptedAndAReadOnlyOneRefused) {
    testsupport::TempDir dir;
    EXPECT_EQ(app::CheckBoxFolder(dir.str()), app::BoxFolderCheck::Accepted);
    EXPECT_EQ(app::CheckBoxFolder("/proc"), app::BoxFolderCheck::NoWriteRight);
    // The refusal texts are fixed strings that the tests compare in full.
    EXPECT_STREQ(app::BoxFolderRefusal(app::BoxFolderCheck::NoWriteRight),
                 "无权限操作这个目录，请选择另外一个！");
    EXPECT_STREQ(app::BoxFolderRefusal(app::BoxFolderCheck::NetworkPath), "暂不支持网络路径！");
}

struct PendingCase {
    const char* name;
    int toBox;
    int pack;
    const char* target;
};

class PendingRequestTest : public testing::TestWithParam<PendingCase> {};

// A request that waited for the own identity is carried out as the gesture made it: the same
// target, packing and place as without the wait, whatever the settings say by now.
TEST_P(PendingRequestTest, OnlyTheIdentityGoesIn) {
    const PendingCase& c = GetParam();
    auto request = engine::NewRequest();
    request->Kind = engine::kKindEncryptSelf;
    request->ToBox = c.toBox;
    request->Pack = static_cast<std::uint8_t>(c.pack);
    request->AddItem("/home/a/docs/x1.txt");
    request->AddItem("/home/a/docs/x2.txt");
    request->AddRecipient("bob@example.com");
    // The target is a packed file name, a box subfolder or a plain folder, depending on the case.
    ASSERT_TRUE(request->SetTarget(c.target));
    // Settling fills in only the own identity. The checks after it confirm that the target,
    // packing, place, items and recipients are as they were set.
    ASSERT_TRUE(app::SettlePendingRequest(*request, "a@example.com"));
    EXPECT_EQ(request->OwnIdentityText(), "a@example.com");
    EXPECT_EQ(request->TargetText(), c.target);
    EXPECT_EQ(request->Pack, c.pack);
    EXPECT_EQ(request->ToBox, c.toBox);
    EXPECT_EQ(request->ItemCount(), 2);
    EXPECT_EQ(request->RecipientCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PendingRequestTest,
    testing::Values(PendingCase{"pane packed", 0, 1, "/home/a/docs/x2.txt.zip.P7M"},
                    PendingCase{"box folder shown", 1, 0, "/data/box/sub"},
                    PendingCase{"box packed", 1, 1, "/data/box/x1.txt.ZIP.P7M"},
                    PendingCase{"here one by one", 0, 0, "/home/a/docs"}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& c : name)
            if (c == ' ')
                c = '_';
        return name;
    });

TEST(PendingRequest, AnIdentityThatDoesNotFitIsRefused) {
    auto request = engine::NewRequest();
    // An identity of PATH_MAX characters plus the domain does not fit, so settling fails and
    // leaves the identity empty.
    EXPECT_FALSE(app::SettlePendingRequest(*request, std::string(PATH_MAX, 'n') + "@example.com"));
    EXPECT_EQ(request->OwnIdentityText(), "");
}

class StartupStepsTest : public testing::Test {
  protected:
    // Every test gets its own data directory under a temp folder, through ORVO_DATA_DIR.
    void SetUp() override { setenv("ORVO_DATA_DIR", (dir_ / "orvo").c_str(), 1); }
    testsupport::TempDir dir_;
};

TEST_F(StartupStepsTest, AFreshDataDirectoryIsAFirstStartOnce) {
    // umask 022 would leave new files readable by everyone, yet the check below requires 0600.
    // umask is process-wide, so it is restored at once.
    const mode_t previous = umask(022);
    app::DataDirectorySetup first = app::PrepareDataDirectory();
    umask(previous);
    EXPECT_TRUE(first.createdNow);
    // dataDirectory ends with a slash, so file names are appended straight onto it.
    EXPECT_EQ(first.dataDirectory, (dir_ / "orvo").string() + "/");
    // Saved like every configuration file: private, whatever the umask.
    struct stat st {};
    ASSERT_EQ(stat((dir_ / "orvo/OrvoSysConfig.xml").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(first.addressBookFile, first.dataDirectory + "Friend.wab");
    bool flag = false;
    // The first-run flag is true right after creation. Once it is written false, a second prepare
    // reports createdNow false and the flag stays false.
    ASSERT_EQ(store::ConfigStore::ReadFirstRunFlag(flag), 0);
    EXPECT_TRUE(flag);
    store::ConfigStore::WriteFirstRunFlag(false);
    EXPECT_FALSE(app::PrepareDataDirectory().createdNow);
    ASSERT_EQ(store::ConfigStore::ReadFirstRunFlag(flag), 0);
    EXPECT_FALSE(flag);
}

TEST_F(StartupStepsTest, DefaultBoxesFillOnlyEmptySettingsAndExist) {
    const std::string data = app::PrepareDataDirectory().dataDirectory;
    store::ConfigStore config;
    config.DecryptDir = "/elsewhere";
    // Only the empty EncryptDir is filled, with a folder under the data directory that is also
    // created. The second call returns false because nothing is left to fill.
    EXPECT_TRUE(app::ApplyDefaultBoxes(config, data));
    EXPECT_EQ(config.EncryptDir, data + "加密目录");
    EXPECT_EQ(config.DecryptDir, "/elsewhere");
    EXPECT_TRUE(fs::is_directory(config.EncryptDir));
    EXPECT_FALSE(app::ApplyDefaultBoxes(config, data));
}

TEST_F(StartupStepsTest, ScratchFoldersAreEmptiedButKeepTheJobFoldersOfRunningProcesses) {
    const std::string data = app::PrepareDataDirectory().dataDirectory;
    const fs::path temp = platform::ScratchFolder("temp");
    const fs::path zip = platform::ScratchFolder("zip");
    testsupport::WriteFile(temp / "a" / "b.txt", "x");
    testsupport::WriteFile(zip / "c.zip", "x");
    testsupport::WriteFile(fs::path(data) / "temp" / "d.P7M", "x");
    testsupport::WriteFile(fs::path(data) / "keep.txt", "x");
    // A job folder of a process that still runs (this one) belongs to a job at work elsewhere; one
    // of a process that has ended is a leftover.
    std::string running = platform::JobFolderPattern("zip", "job");
    // mkdtemp replaces the pattern's placeholder characters and creates the folder. Its name
    // carries this process's id.
    ASSERT_NE(mkdtemp(running.data()), nullptr);
    testsupport::WriteFile(fs::path(running) / "packing.zip", "x");
    // A child that exits at once, once reaped by waitpid, gives a process id known to have ended.
    const pid_t ended = fork();
    if (ended == 0)
        _exit(0);
    ASSERT_GT(ended, 0);
    waitpid(ended, nullptr, 0);
    // The same job-<pid>-<suffix> form as the running folder, but with the ended id.
    const fs::path leftover = zip / ("job-" + std::to_string(ended) + "-abcdef");
    testsupport::WriteFile(leftover / "old.zip", "x");
    app::EmptyScratchFolders();
    EXPECT_TRUE(fs::is_empty(temp));
    EXPECT_TRUE(fs::exists(fs::path(running) / "packing.zip"));
    EXPECT_FALSE(fs::exists(leftover));
    // Once the running job's folder is removed by hand, zip must be empty, which shows nothing
    // else in it was kept.
    fs::remove_all(running);
    EXPECT_TRUE(fs::is_empty(zip));
    EXPECT_TRUE(fs::is_empty(fs::path(data) / "temp"));
    // Only the scratch folders are emptied; other files in the data directory stay.
    EXPECT_TRUE(fs::exists(fs::path(data) / "keep.txt"));
}

TEST(UpdateComponent, OnlyACompleteComponentAnsweringOneTakesOver) {
    testsupport::TempDir dir;
    const std::string record = (dir / "record").string();
    setenv("ORVO_FAKE_UPDATE_RECORD", record.c_str(), 1);
    // With answer 1 the complete component takes over and the record file holds LUX 0. Answer 2,
    // the incomplete folder and a folder with no component all give false.
    setenv("ORVO_FAKE_UPDATE_ANSWER", "1", 1);
    EXPECT_TRUE(app::UpdateComponentTakesOver({ORVO_FAKE_UPDATE_DIR}));
    EXPECT_EQ(testsupport::ReadFile(record), "LUX 0");
    setenv("ORVO_FAKE_UPDATE_ANSWER", "2", 1);
    EXPECT_FALSE(app::UpdateComponentTakesOver({ORVO_FAKE_UPDATE_DIR}));
    setenv("ORVO_FAKE_UPDATE_ANSWER", "1", 1);
    EXPECT_FALSE(app::UpdateComponentTakesOver({ORVO_FAKE_UPDATE_INCOMPLETE_DIR}));
    EXPECT_FALSE(app::UpdateComponentTakesOver({dir.str()}));  // missing
    // Unset because the environment is shared by every later test in the process.
    unsetenv("ORVO_FAKE_UPDATE_ANSWER");
    unsetenv("ORVO_FAKE_UPDATE_RECORD");
}

TEST(CommandTable, EveryNumberHasOneActionAndTheToolbarNumbersAreDistinct) {
    std::set<int> numbers;
    for (const auto& entry : app::CommandTable()) {
        // insert's second member is false for a number already seen, and that number is printed.
        EXPECT_TRUE(numbers.insert(entry.number).second) << entry.number;
        EXPECT_NE(entry.command, app::FrameCommand::None);
    }
    // Two numbers may lead to the same command. A number missing from the table gives None.
    EXPECT_EQ(app::CommandOf(32787), app::CommandOf(4096));
    EXPECT_EQ(app::CommandOf(33000), app::FrameCommand::Exit);
    EXPECT_EQ(app::CommandOf(4102), app::FrameCommand::SupportLink);
    EXPECT_EQ(app::CommandOf(12345), app::FrameCommand::None);
}

}  // namespace
