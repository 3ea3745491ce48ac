// The program orvo as a process: it comes up as the main instance and shows its window, a second
// start ends at once and leaves the first running, and --quit-after-show reports the time to the
// visible window.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "crypto/kavem/kavem_codes.h"
#include "crypto/kavem/output_file.h"
#include "engine/crypt_request.h"
#include "engine/request_record.h"
#include "platform/instance_socket.h"
#include "tests/app/process_harness.h"
#include "tests/support/peers.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

using proctest::Process;

class ProgramTest : public testing::Test {
  protected:
    void SetUp() override { setenv("ORVO_DATA_DIR", (data_ / "orvo").c_str(), 1); }
    testsupport::TempDir data_;
};

TEST_F(ProgramTest, SecondStartEndsAndLeavesTheMainInstanceRunning) {
    Process main({ORVO_PROGRAM_PATH});
    ASSERT_GT(main.pid(), 0);
    ASSERT_TRUE(platform::WaitUntilReachable(20s, 20ms));
    auto second = testsupport::RunCommand({ORVO_PROGRAM_PATH});
    EXPECT_EQ(second.exitCode, 0) << second.output;
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(main.running());
    EXPECT_TRUE(platform::InstanceReachable());
}

// The dialog-answering test driver is only in the test build of the program.
TEST_F(ProgramTest, OnlyTheTestBuildCarriesTheTestDriver) {
    const std::string shipped = testsupport::ReadFile(ORVO_PROGRAM_PATH);
    const std::string testBuild = testsupport::ReadFile(ORVO_TEST_PROGRAM_PATH);
    ASSERT_FALSE(shipped.empty());
    EXPECT_EQ(shipped.find("ORVO_TEST_DRIVER"), std::string::npos);
    EXPECT_NE(testBuild.find("ORVO_TEST_DRIVER"), std::string::npos);
}

TEST_F(ProgramTest, QuitAfterShowReportsTheTimeToTheVisibleWindow) {
    auto run = testsupport::RunCommand({ORVO_PROGRAM_PATH, "--quit-after-show"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("orvo: main window visible"), std::string::npos) << run.output;
    EXPECT_FALSE(platform::InstanceReachable());  // the socket went with the program
}

// A start of the program removes the hidden temporary output that a killed run left behind on
// a file system without unnamed files.
TEST_F(ProgramTest, AStartRemovesTheTemporaryOutputOfAKilledRun) {
    const std::filesystem::path out = data_ / "out";
    std::filesystem::create_directories(out);
    pid_t child = fork();
    if (child == 0) {
        kavem::OutputFile file;
        if (file.Create((out / "big.bin").string(), kavem::OutputFile::Placement::Named) ==
                KAVEM_S_OK &&
            file.Write("plaintext", 9) == KAVEM_S_OK)
            kill(getpid(), SIGKILL);
        _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    ASSERT_FALSE(std::filesystem::is_empty(out));
    auto run = testsupport::RunCommand({ORVO_PROGRAM_PATH, "--quit-after-show"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(std::filesystem::is_empty(out));
}

// The installed pieces together: the program loads the middleware plugin and encrypts a file
// the file manager hands it, and openssl opens the result with the user's key.
TEST_F(ProgramTest, EncryptsAFileFromTheFileManagerWithThePlugin) {
    ORVO_REQUIRE_PROGRAM(openssl, "openssl");
    namespace fs = std::filesystem;
    testsupport::WriteFile(data_ / "pw", "s3cret\n");
    const std::string pw = (data_ / "pw").string();
    auto made = testsupport::RunCommand({ORVO_CLI_PATH, "identity", "create", "--email",
                                         "alice@example.cn", "--ec", "--password-file", pw});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    ASSERT_EQ(
        testsupport::RunCommand({ORVO_CLI_PATH, "config", "set-self", "alice@example.cn"}).exitCode,
        0);
    testsupport::WriteFile(data_ / "src/plan.txt", "the plan");

    Process main({ORVO_PROGRAM_PATH});
    ASSERT_GT(main.pid(), 0);
    ASSERT_TRUE(platform::WaitUntilReachable(20s, 20ms));
    auto request = engine::NewRequest();
    request->Kind = engine::kKindEncryptSelf;
    request->AddItem((data_ / "src/plan.txt").string());
    const auto image = engine::EncodeRequest(*request);
    ASSERT_EQ(platform::SendFrame(platform::kFrameRequest, image), platform::SendResult::Delivered);

    // Beside the file (one by one) or as an archive, by the stored rule.
    fs::path envelope;
    for (int i = 0; i < 400 && envelope.empty(); ++i) {
        for (const auto& entry : fs::directory_iterator(data_ / "src")) {
            if (entry.path().extension() == ".P7M")
                envelope = entry.path();
        }
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_FALSE(envelope.empty()) << "no encrypted file appeared";
    auto key = testsupport::RunCommand(
        {openssl, "pkcs12", "-in", (data_ / "orvo/keys/alice@example.cn.p12").string(), "-passin",
         "file:" + pw, "-nodes", "-nocerts", "-out", (data_ / "alice.key").string()});
    ASSERT_EQ(key.exitCode, 0) << key.output;
    auto opened = testsupport::RunCommand(
        {openssl, "cms", "-decrypt", "-inform", "DER", "-in", envelope.string(), "-inkey",
         (data_ / "alice.key").string(), "-out", (data_ / "opened").string()});
    ASSERT_EQ(opened.exitCode, 0) << opened.output;
    if (envelope.filename() == "plan.txt.P7M") {
        EXPECT_EQ(testsupport::ReadFile(data_ / "opened"), "the plan");
    } else {
        ASSERT_EQ(envelope.filename(), "plan.txt.zip.P7M");
        ORVO_REQUIRE_PROGRAM(unzip, "unzip");
        auto unpacked = testsupport::RunCommand({unzip, "-p", (data_ / "opened").string()});
        EXPECT_EQ(unpacked.output, "the plan");
    }
}

}  // namespace
