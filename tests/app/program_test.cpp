// The program orvo as a process: it comes up as the main instance and shows its window, a second
// start ends at once and leaves the first running, and --quit-after-show reports the time to the
// visible window.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/instance_socket.h"
#include "tests/support/peers.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

// A started program, stopped by its pid when the test ends.
class Process {
  public:
    explicit Process(const std::vector<std::string>& argv) {
        std::vector<char*> args;
        for (const auto& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        if (posix_spawn(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0)
            pid_ = -1;
    }
    ~Process() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool running() {
        if (pid_ <= 0 || exited_)
            return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            return false;
        }
        return true;
    }
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    bool exited_ = false;
};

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

TEST_F(ProgramTest, QuitAfterShowReportsTheTimeToTheVisibleWindow) {
    auto run = testsupport::RunCommand({ORVO_PROGRAM_PATH, "--quit-after-show"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("orvo: main window visible"), std::string::npos) << run.output;
    EXPECT_FALSE(platform::InstanceReachable());  // the socket went with the program
}

}  // namespace
