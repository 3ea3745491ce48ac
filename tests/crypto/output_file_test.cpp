/*
 * Tests kavem::OutputFile, which writes output to a temporary file and gives it the target name
 * only on Commit. With Placement::Unnamed the data goes to an unnamed file where the file system
 * has them; with Placement::Named it goes to a hidden ".name.kavem-<pid>-" file that
 * platform::SweepStaleTempFiles removes once its writer process is gone. Crash tests fork a child
 * and SIGKILL it mid-write. Other tests check that Commit never replaces an existing file, that
 * uncommitted output disappears, that committed output is owner-only, and how errno values map to
 * result codes.
 */
#include "crypto/kavem/output_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <vector>

#include "crypto/kavem/kavem_codes.h"
#include "platform/temp_file_journal.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Placement = kavem::OutputFile::Placement;

// Sorted so comparisons do not depend on directory order.
std::vector<std::string> NamesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs `writer` in a child process that is killed (SIGKILL) in the middle of it, as a crash
// or kill -9 would end the program. Returns the child's pid.
pid_t KilledWhileWriting(const std::function<void()>& writer) {
    // Only the child runs the writer; the parent waits and expects a death by SIGKILL.
    pid_t child = fork();
    if (child == 0) {
        writer();  // ends with the kill
        // Reached only if the writer returned without being killed, which the parent then reports;
        // _exit skips test-framework and atexit cleanup in the child.
        _exit(3);
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    return child;
}

void WriteThenDie(const fs::path& target, Placement placement) {
    kavem::OutputFile file;
    // On a failed Create or Write, exit code 4 instead of SIGKILL makes the parent's check fail.
    if (file.Create(target.string(), placement) != KAVEM_S_OK ||
        file.Write("plaintext", 9) != KAVEM_S_OK)
        _exit(4);
    kill(getpid(), SIGKILL);
}

// A writer killed in the middle leaves nothing where the file system has unnamed files.
TEST(CryptoOutputFile, AKilledWriterLeavesNoTemporaryFile) {
    testsupport::TempDir dir;
    {
        // unnamed() tells whether Create got an unnamed file here; the probe is destroyed
        // uncommitted before the crash test runs.
        kavem::OutputFile probe;
        ASSERT_EQ(probe.Create((dir / "probe").string()), KAVEM_S_OK);
        if (!probe.unnamed())
            GTEST_SKIP() << "this file system has no unnamed files";
    }
    KilledWhileWriting([&] { WriteThenDie(dir / "big.bin", Placement::Unnamed); });
    EXPECT_TRUE(NamesIn(dir.path()).empty());
}

// Elsewhere the named temporary file of a killed writer is removed by the next start's sweep;
// the file of a writer that still runs stays.
TEST(CryptoOutputFile, TheNamedTemporaryOfAKilledWriterIsSweptAway) {
    testsupport::TempDir dir;
    // Exactly one leftover, whose name carries the killed child's pid.
    const pid_t dead = KilledWhileWriting([&] { WriteThenDie(dir / "big.bin", Placement::Named); });
    const auto left = NamesIn(dir.path());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left[0].starts_with(".big.bin.kavem-" + std::to_string(dead) + "-")) << left[0];

    kavem::OutputFile live;
    ASSERT_EQ(live.Create((dir / "live.bin").string(), Placement::Named), KAVEM_S_OK);
    // Only the dead writer's file is swept (count 1); live's file stays because its process, this
    // one, still runs.
    EXPECT_EQ(platform::SweepStaleTempFiles(), 1);
    const auto remaining = NamesIn(dir.path());
    ASSERT_EQ(remaining.size(), 1u);
    EXPECT_TRUE(remaining[0].starts_with(".live.bin.kavem-")) << remaining[0];
    ASSERT_EQ(live.Write("kept", 4), KAVEM_S_OK);
    ASSERT_EQ(live.Commit(), KAVEM_S_OK);
    EXPECT_EQ(NamesIn(dir.path()), (std::vector<std::string>{"live.bin"}));
    // After Commit nothing is left for the sweep.
    EXPECT_EQ(platform::SweepStaleTempFiles(), 0);
}

class OutputPlacement : public testing::TestWithParam<Placement> {};

// A finished output never replaces a file that took its name meanwhile, and leaves nothing.
TEST_P(OutputPlacement, CommitNeverReplacesAnExistingFile) {
    testsupport::TempDir dir;
    kavem::OutputFile file;
    ASSERT_EQ(file.Create((dir / "result.bin").string(), GetParam()), KAVEM_S_OK);
    ASSERT_EQ(file.Write("new", 3), KAVEM_S_OK);
    // The target appears after Create but before Commit.
    testsupport::WriteFile(dir / "result.bin", "older");
    // Commit must fail, keep the older content, and still remove its temporary file.
    EXPECT_NE(file.Commit(), KAVEM_S_OK);
    EXPECT_EQ(testsupport::ReadFile(dir / "result.bin"), "older");
    EXPECT_EQ(NamesIn(dir.path()), (std::vector<std::string>{"result.bin"}));
}

// Both placements run the same test, named Unnamed and Named.
INSTANTIATE_TEST_SUITE_P(Placements, OutputPlacement,
                         testing::Values(Placement::Unnamed, Placement::Named),
                         [](const auto& info) {
                             return info.param == Placement::Unnamed ? "Unnamed" : "Named";
                         });

// ENOSPC and EDQUOT map to KAVEM_E_DISK_FULL; EACCES and EROFS map to KAVEM_E_WRITE_OUTPUT.
TEST(CryptoOutputFile, WriteFailuresMapToTheirCodes) {
    EXPECT_EQ(kavem::WriteErrorCode(ENOSPC), KAVEM_E_DISK_FULL);
    EXPECT_EQ(kavem::WriteErrorCode(EDQUOT), KAVEM_E_DISK_FULL);
    EXPECT_EQ(kavem::WriteErrorCode(EACCES), KAVEM_E_WRITE_OUTPUT);
    EXPECT_EQ(kavem::WriteErrorCode(EROFS), KAVEM_E_WRITE_OUTPUT);
}

// Destroying an uncommitted file removes everything; a committed one holds the data with owner
// read/write only and is the folder's single entry.
TEST(CryptoOutputFile, UncommittedOutputIsRemovedAndCommittedOutputIsPrivate) {
    testsupport::TempDir dir;
    auto target = dir / "result.bin";
    {
        kavem::OutputFile file;
        ASSERT_EQ(file.Create(target.string()), KAVEM_S_OK);
        ASSERT_EQ(file.Write("secret", 6), KAVEM_S_OK);
        // Before Commit the target name does not exist yet.
        EXPECT_FALSE(std::filesystem::exists(target));
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    kavem::OutputFile file;
    ASSERT_EQ(file.Create(target.string()), KAVEM_S_OK);
    ASSERT_EQ(file.Write("plain", 5), KAVEM_S_OK);
    ASSERT_EQ(file.Commit(), KAVEM_S_OK);
    EXPECT_EQ(testsupport::ReadFile(target), "plain");
    // Masking with perms::all compares permission bits only, not type bits.
    EXPECT_EQ(std::filesystem::status(target).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}

}  // namespace
