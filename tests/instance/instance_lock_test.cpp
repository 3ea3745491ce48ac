/*
 * Exercises platform::InstanceLock, a named lock with one holder at a time, and
 * StartDetachedProcess. TryAcquire returns a state plus an optional lock, which is given back by
 * Release or by destroying the optional. IsHeldElsewhere probes the lock without keeping it, and
 * Acquire blocks until the holder lets go. One test kills a child that holds the main instance
 * lock to show the lock does not outlive its holder. The last tests check that a started program
 * gets its own session, inherits no descriptors and is never left as a child to reap.
 */
#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "tests/instance/instance_test_support.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::InstanceLock;
using namespace std::chrono_literals;

TEST(InstanceLock, SecondHolderIsRefusedUntilTheFirstReleases) {
    auto first = InstanceLock::TryAcquire("TEST_LOCK");
    ASSERT_EQ(first.state, InstanceLock::State::Acquired);
    ASSERT_TRUE(first.lock.has_value());

    // The second attempt comes from the same process yet is refused, so holding is tied to each
    // acquisition and not to the process.
    auto second = InstanceLock::TryAcquire("TEST_LOCK");
    EXPECT_EQ(second.state, InstanceLock::State::HeldElsewhere);
    EXPECT_FALSE(second.lock.has_value());
    EXPECT_TRUE(InstanceLock::IsHeldElsewhere("TEST_LOCK"));

    first.lock->Release();
    EXPECT_FALSE(InstanceLock::IsHeldElsewhere("TEST_LOCK"));
    EXPECT_EQ(InstanceLock::TryAcquire("TEST_LOCK").state, InstanceLock::State::Acquired);
}

TEST(InstanceLock, LockFileLivesInThePrivateRuntimeFolder) {
    std::string path = InstanceLock::LockFilePath(platform::kMainInstanceLockName);
    ASSERT_FALSE(path.empty());
    // The path must start with XDG_RUNTIME_DIR and end with the 15-character name. A name
    // containing a path step such as "../escape" yields an empty path.
    EXPECT_EQ(path.rfind(std::getenv("XDG_RUNTIME_DIR"), 0), 0u);
    EXPECT_EQ(path.substr(path.size() - 15), "DUDAZORERURUDUZ");
    EXPECT_EQ(InstanceLock::LockFilePath("../escape"), "");
}

TEST(InstanceLock, BlockingAcquireWaitsForTheHolder) {
    auto held = InstanceLock::TryAcquire(platform::kHandOverLockName);
    ASSERT_EQ(held.state, InstanceLock::State::Acquired);
    std::atomic<bool> acquired{false};
    std::thread waiter([&] {
        auto lock = InstanceLock::Acquire(platform::kHandOverLockName);
        acquired = lock.has_value();
    });
    // The 100 ms pause gives the waiter time to block; if Acquire returned early, the flag would
    // already be set.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(acquired.load());
    // Destroying the optional releases the lock, which must wake the blocked Acquire so that join
    // can return.
    held.lock.reset();
    waiter.join();
    EXPECT_TRUE(acquired.load());
}

TEST(InstanceLock, DeadHolderLeavesNoStaleLock) {
    testsupport::TempDir dir;
    auto log = dir / "standin.log";
    instancetest::ScopedEnv logEnv("ORVO_STANDIN_LOG", log.string());
    instancetest::ScopedEnv timeout("ORVO_STANDIN_TIMEOUT", "10000");
    pid_t pid = instancetest::SpawnChild({instancetest::StandinPath()});
    ASSERT_GT(pid, 0);
    // Probing only after the child's log has a "listening" line keeps the check from racing the
    // child's startup.
    ASSERT_TRUE(instancetest::WaitForLines(log, "listening", 1, 5s));
    EXPECT_TRUE(InstanceLock::IsHeldElsewhere(platform::kMainInstanceLockName));
    // SIGKILL gives the child no chance to run cleanup code, so the lock must come free on the
    // holder's death alone.
    kill(pid, SIGKILL);
    instancetest::WaitChild(pid, 5s);
    EXPECT_FALSE(InstanceLock::IsHeldElsewhere(platform::kMainInstanceLockName));
}

TEST(InstanceStart, MissingProgramReportsItsError) {
    // Failures come back as errno values, ENOENT for a missing program and EINVAL for an empty
    // argument list; 0 means the program was started.
    EXPECT_EQ(platform::StartDetachedProcess({"/nonexistent/orvo", "/FROMSHELL"}), ENOENT);
    EXPECT_EQ(platform::StartDetachedProcess({}), EINVAL);
}

TEST(InstanceStart, ProgramRunsDetachedWithoutInheritedDescriptors) {
    testsupport::TempDir dir;
    auto marker = dir / "inherited-marker";
    // Opened without O_CLOEXEC, so a plain exec would pass it on.
    int leaked = open(marker.c_str(), O_WRONLY | O_CREAT, 0600);  // deliberately inheritable
    ASSERT_GE(leaked, 0);
    auto out = dir / "fds.txt";
    auto done = dir / "done";
    // The shell writes its descriptor listing and its session id, then touches done last, so the
    // presence of done means both files are complete.
    int rc = platform::StartDetachedProcess(
        {"/bin/sh", "-c",
         "ls -l /proc/$$/fd > '" + out.string() + "'; cut -d' ' -f6 /proc/$$/stat > '" +
             (dir / "sid.txt").string() + "'; touch '" + done.string() + "'"});
    // Closed only after the start call, so the descriptor was open while the program was launched.
    close(leaked);
    ASSERT_EQ(rc, 0);
    // Polls at most 500 × 10 ms = 5 s.
    for (int i = 0; i < 500 && !std::filesystem::exists(done); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(std::filesystem::exists(done));
    std::string listing = testsupport::ReadFile(out);
    EXPECT_EQ(listing.find("inherited-marker"), std::string::npos) << listing;
    // A session of its own: closing the file manager's session does not take it along.
    std::string sid = testsupport::ReadFile(dir / "sid.txt");
    // Field 6 of /proc/<pid>/stat is the session id, which must differ from the test's own.
    EXPECT_NE(std::stol(sid), static_cast<long>(getsid(0)));
    // Not our child: nothing is left for us to reap.
    int status = 0;
    // waitpid(-1) fails with ECHILD only when this process has no children at all, including any
    // left by earlier tests.
    EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

}  // namespace
