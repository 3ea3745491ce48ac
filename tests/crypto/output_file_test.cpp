#include "crypto/kavem/output_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "crypto/kavem/kavem_codes.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(CryptoOutputFile, WriteFailuresMapToTheirCodes) {
    EXPECT_EQ(kavem::WriteErrorCode(ENOSPC), KAVEM_E_DISK_FULL);
    EXPECT_EQ(kavem::WriteErrorCode(EDQUOT), KAVEM_E_DISK_FULL);
    EXPECT_EQ(kavem::WriteErrorCode(EACCES), KAVEM_E_WRITE_OUTPUT);
    EXPECT_EQ(kavem::WriteErrorCode(EROFS), KAVEM_E_WRITE_OUTPUT);
}

TEST(CryptoOutputFile, UncommittedOutputIsRemovedAndCommittedOutputIsPrivate) {
    testsupport::TempDir dir;
    auto target = dir / "result.bin";
    {
        kavem::OutputFile file;
        ASSERT_EQ(file.Create(target.string()), KAVEM_S_OK);
        ASSERT_EQ(file.Write("secret", 6), KAVEM_S_OK);
        EXPECT_FALSE(std::filesystem::exists(target));
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    kavem::OutputFile file;
    ASSERT_EQ(file.Create(target.string()), KAVEM_S_OK);
    ASSERT_EQ(file.Write("plain", 5), KAVEM_S_OK);
    ASSERT_EQ(file.Commit(), KAVEM_S_OK);
    EXPECT_EQ(testsupport::ReadFile(target), "plain");
    EXPECT_EQ(std::filesystem::status(target).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}

}  // namespace
