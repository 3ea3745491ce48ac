/*
 * Checks that a reader loading the configuration while another process keeps rewriting it only
 * ever gets one of two complete contents. The test saves the first variant, which makes a large
 * file, and then spawns the rewriter program with a stop file, a count file and a limit. It loads
 * in a loop and sorts each load by which variant it matches. Writing the stop file ends the
 * writer, whose exit status and reported save count are checked. Afterwards the data folder must
 * hold nothing but the configuration file.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>

#include "store/config_store.h"
#include "tests/store/rewrite_variants.h"
#include "tests/store/store_test_env.h"
#include "tests/support/temp_dir.h"

// Passed to posix_spawn so the writer runs with this process's environment variables.
extern char** environ;

namespace {

using store::ConfigStore;
using Clock = std::chrono::steady_clock;

TEST(ConcurrentRewriteTest, ReaderNeverSeesAPartialFile) {
    storetest::ScopedDataDirectory data;
    // Two distinct complete contents; every successful read must equal one of them.
    const ConfigStore variants[2] = {storetest::RewriteVariant(1), storetest::RewriteVariant(2)};
    ASSERT_EQ(variants[0].SaveConfig(), 0);
    // A file this large takes longer to write, which widens the window in which a reader could
    // catch it half-written.
    ASSERT_GT(std::filesystem::file_size(data.ConfigFile()), 30000u);

    const std::string stopFile = (data.temp() / "stop").string();
    const std::string countFile = (data.temp() / "count").string();
    std::string program = STORE_REWRITER_PATH;
    std::string limit = "10000";
    // The strings are kept in locals so these char pointers stay valid while posix_spawn uses
    // them; argv[0] is the program path by convention.
    char* argv[] = {program.data(), const_cast<char*>(stopFile.c_str()),
                    const_cast<char*>(countFile.c_str()), limit.data(), nullptr};
    pid_t writer = 0;
    ASSERT_EQ(posix_spawn(&writer, program.c_str(), nullptr, nullptr, argv, environ), 0);

    // Read for at least one second, and on until both contents were seen (at most three).
    int seen[2] = {0, 0};
    int partial = 0;
    const auto start = Clock::now();
    for (;;) {
        const auto elapsed = Clock::now() - start;
        if (elapsed > std::chrono::seconds(3))
            break;
        if (elapsed > std::chrono::seconds(1) && seen[0] > 0 && seen[1] > 0)
            break;
        ConfigStore reader;
        const int rc = reader.LoadConfig();
        // A failed load counts as partial too, as does a load that matches neither variant.
        if (rc == 0 && storetest::SameContent(reader, variants[0])) {
            ++seen[0];
        } else if (rc == 0 && storetest::SameContent(reader, variants[1])) {
            ++seen[1];
        } else {
            ++partial;
        }
    }
    // The writer is told to stop before waitpid blocks on it.
    testsupport::WriteFile(stopFile, "");
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The writer leaves the number of saves it made in the count file.
    const long saves = std::stol(testsupport::ReadFile(countFile));

    EXPECT_EQ(partial, 0) << "reads that saw neither content: a partial or mixed file";
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], 0);
    EXPECT_GE(saves, 2);
    // A temporary file left behind by the writer would show up here.
    for (const auto& entry : std::filesystem::directory_iterator(data.dir())) {
        EXPECT_EQ(entry.path().filename(), "latelyLinkMans.xml") << "no temporary file is left";
    }
    // The prefix imitates the test framework's own output lines.
    std::cout << "[          ] " << seen[0] + seen[1] << " reads during " << saves << " saves\n";
}

}  // namespace
