/*
 * Runs three independent ZIP readers over one archive and fails unless each accepts it and Python
 * counts exactly the expected number of entries.
 */
#include "tests/zip/zip_peer_check.h"

#include <gtest/gtest.h>

#include "tests/support/peers.h"

namespace ziptest {

using testsupport::RunCommand;

void ExpectPeersAccept(const std::string& archive, std::size_t entries) {
    ORVO_REQUIRE_PROGRAM(unzip, "unzip");
    ORVO_REQUIRE_PROGRAM(sevenZip, "7z");
    ORVO_REQUIRE_PROGRAM(python, "/usr/bin/python3");
    // Failure messages keep only the first 2000 characters of each tool's output.
    const auto tested = RunCommand({unzip, "-tqq", archive});
    EXPECT_EQ(tested.exitCode, 0) << tested.output.substr(0, 2000);
    const auto sevenTested = RunCommand({sevenZip, "t", archive});
    EXPECT_EQ(sevenTested.exitCode, 0) << sevenTested.output.substr(0, 2000);
    EXPECT_NE(sevenTested.output.find("Everything is Ok"), std::string::npos);
    // testzip returns None only when every member reads back with a good CRC. print adds the
    // newline compared below, and the archive arrives as sys.argv[1].
    const auto listed = RunCommand({python, "-c",
                                    "import sys, zipfile\n"
                                    "with zipfile.ZipFile(sys.argv[1]) as z:\n"
                                    "    assert z.testzip() is None\n"
                                    "    print(len(z.infolist()))\n",
                                    archive});
    EXPECT_EQ(listed.exitCode, 0) << listed.output;
    EXPECT_EQ(listed.output, std::to_string(entries) + "\n");
}

}  // namespace ziptest
