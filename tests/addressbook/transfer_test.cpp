/*
 * Tests CSV and vCard export and import between the groups of a book session. SetUp saves a
 * configuration with 朋友, filled with contacts whose names carry commas and quotes, and 同事, left
 * empty. It then opens the session on that configuration. Each test exports, imports or both, and
 * checks the outcome's ok flag, message text and counts. It then checks the written file, or the
 * session's groups and modified flag.
 */
#include "addressbook/book_transfer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "addressbook/book_texts.h"
#include "tests/addressbook/book_env.h"
#include "tests/addressbook/encoding_helpers.h"
#include "tests/support/temp_dir.h"

namespace {

using addressbook::BookSession;
using store::Contact;

// Names that need CSV quoting: an embedded comma, quotes including doubled ones, a leading quote
// and a trailing comma. The last contact has a quote inside the address.
const std::vector<Contact> kGroupContacts = {
    {"王小明", "wang@example.cn"},
    {"Doe, John", "jd@example.org"},
    {"say \"hi\", then \"\"go\"\"", "quote@example.org"},
    {"\"leading", "lead@example.org"},
    {"trailing,", "trail@example.org"},
    {"Odd", "\"odd\"@example.org"},
};

class TransferTest : public testing::Test {
  protected:
    void SetUp() override {
        store::ConfigStore initial;
        initial.AddGroup("朋友");
        initial.AddGroup("同事");
        for (const Contact& contact : kGroupContacts)
            initial.AddContact("朋友", contact);
        // Saved before Open so the session starts from these two groups.
        ASSERT_EQ(initial.SaveConfig(), 0);
        ASSERT_EQ(session.Open(), 0);
    }
    std::string PathOf(const std::string& name) const { return (data.temp() / name).string(); }

    abtest::ScopedDataDirectory data;
    // Declared after data, so the data directory exists before the session is built and outlives
    // it.
    BookSession session;
};

TEST_F(TransferTest, CsvExportWritesMarkHeaderAndQuotedFields) {
    const auto outcome = addressbook::ExportCsvFile(session, PathOf("out.csv"), "朋友");
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.message, addressbook::kExportDoneText);
    // A field with a comma or a quote is wrapped in quotes, with each inner quote doubled:
    // "leading becomes """leading. Plain fields stay bare, and every line ends in a bare newline.
    EXPECT_EQ(testsupport::ReadFile(PathOf("out.csv")),
              "\xEF\xBB\xBF"
              "姓,电子邮件地址\n"
              "王小明,wang@example.cn\n"
              "\"Doe, John\",jd@example.org\n"
              "\"say \"\"hi\"\", then \"\"\"\"go\"\"\"\"\",quote@example.org\n"
              "\"\"\"leading\",lead@example.org\n"
              "\"trailing,\",trail@example.org\n"
              "Odd,\"\"\"odd\"\"@example.org\"\n");
    struct stat info {};
    ASSERT_EQ(stat(PathOf("out.csv").c_str(), &info), 0);
    // The exported file is readable and writable by its owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(TransferTest, ExportThenImportIntoAnotherGroupAddsNothing) {
    ASSERT_TRUE(addressbook::ExportCsvFile(session, PathOf("out.csv"), "朋友").ok);
    const auto outcome = addressbook::ImportCsvFile(session, PathOf("out.csv"), "同事");
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.message, addressbook::kImportDoneText);
    EXPECT_EQ(outcome.counts.added, 0u);
    // Every row repeats an address the book already holds, so all six are skipped and the session
    // stays unmodified, although 同事 itself was empty.
    EXPECT_EQ(outcome.counts.skipped, kGroupContacts.size());
    EXPECT_TRUE(session.GroupContacts("同事").empty());
    EXPECT_FALSE(session.Modified());
}

TEST_F(TransferTest, NamesWithCommasAndQuotesSurviveTheRoundTrip) {
    for (const char* format : {"csv", "vcf"}) {
        SCOPED_TRACE(format);
        const std::string file = PathOf(std::string("out.") + format);
        const bool csv = std::string(format) == "csv";
        ASSERT_TRUE((csv ? addressbook::ExportCsvFile(session, file, "朋友")
                         : addressbook::ExportVCardFile(session, file, "朋友"))
                        .ok);
        // A second data directory and a new session make the import start from an empty book. Save
        // and LoadConfig then check that the stored form round-trips too.
        abtest::ScopedDataDirectory elsewhere;
        BookSession fresh;
        fresh.Open();
        ASSERT_TRUE(fresh.NewGroup("导入").accepted);
        const auto outcome = csv ? addressbook::ImportCsvFile(fresh, file, "导入")
                                 : addressbook::ImportVCardFile(fresh, file, "导入");
        EXPECT_EQ(outcome.message, addressbook::kImportDoneText);
        EXPECT_EQ(fresh.GroupContacts("导入"), kGroupContacts);
        ASSERT_EQ(fresh.Save(), 0);
        store::ConfigStore saved;
        ASSERT_EQ(saved.LoadConfig(), 0);
        EXPECT_EQ(saved.GroupLinkMan["导入"], kGroupContacts);
    }
}

TEST_F(TransferTest, ImportRefusalsAndTheirTexts) {
    testsupport::WriteFile(PathOf("short.csv"), "ab\n");
    testsupport::WriteFile(PathOf("header.csv"), "姓,电子邮件地址\r\n");
    testsupport::WriteFile(PathOf("columns.csv"), "姓,名\n王,小明\n");
    testsupport::WriteFile(PathOf("nocard.vcf"), "BEGIN:VCARD\r\nFN:x\r\nEND:VCARD\r\n");
    struct Case {
        const char* what;
        std::string path;
        bool csv;
        const char* message;
    };
    // A missing file, a folder and a three-byte file all count as a bad format. A header with no
    // rows, or a vCard with no address, counts as empty.
    const std::vector<Case> cases = {
        {"no file chosen", "", true, addressbook::kNoImportFileText},
        {"missing file", PathOf("missing.csv"), true, addressbook::kBadFileFormatText},
        {"a folder", data.temp().str(), true, addressbook::kBadFileFormatText},
        {"three bytes", PathOf("short.csv"), true, addressbook::kBadFileFormatText},
        {"header only", PathOf("header.csv"), true, addressbook::kEmptyFileText},
        {"no address column", PathOf("columns.csv"), true, addressbook::kBadFileFormatText},
        {"vCard without file", "", false, addressbook::kNoImportFileText},
        {"vCard without address", PathOf("nocard.vcf"), false, addressbook::kEmptyFileText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto outcome = c.csv ? addressbook::ImportCsvFile(session, c.path, "同事")
                                   : addressbook::ImportVCardFile(session, c.path, "同事");
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.message, c.message);
    }
    // None of the refused imports may mark the session modified.
    EXPECT_FALSE(session.Modified());
}

TEST_F(TransferTest, GbkFileFromExcelImports) {
    // GBK bytes with CRLF lines and separate surname and given-name columns, which are joined as
    // surname then given name: 赵 and 六 give 赵六.
    testsupport::WriteFile(PathOf("excel.csv"),
                           abtest::Gbk("姓,名,电子邮件地址\r\n赵,六,zhao@example.cn\r\n"));
    const auto outcome = addressbook::ImportCsvFile(session, PathOf("excel.csv"), "同事");
    EXPECT_EQ(outcome.message, addressbook::kImportDoneText);
    EXPECT_EQ(session.GroupContacts("同事"), (std::vector<Contact>{{"赵六", "zhao@example.cn"}}));
}

TEST_F(TransferTest, ExportFailures) {
    struct Case {
        const char* what;
        std::string path;
        std::string group;
    };
    // The group 本地 is the root, not a group. 同事 has no contacts. The folder does not exist. The
    // path is empty. Each case fails with the same text in both formats.
    const std::vector<Case> cases = {
        {"the root instead of a group", PathOf("root.csv"), "本地"},
        {"an empty group", PathOf("empty.csv"), "同事"},
        {"a missing folder", PathOf("no/such/out.csv"), "朋友"},
        {"no path", "", "朋友"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool csv : {true, false}) {
            const auto outcome = csv ? addressbook::ExportCsvFile(session, c.path, c.group)
                                     : addressbook::ExportVCardFile(session, c.path, c.group);
            EXPECT_FALSE(outcome.ok);
            EXPECT_EQ(outcome.message, addressbook::kExportFailedText);
        }
    }
    // A refused export leaves no file behind.
    EXPECT_FALSE(std::filesystem::exists(PathOf("root.csv")));
}

}  // namespace
