/*
 * Tests ReadCsvContacts and DecodeImportText against files in several byte encodings and header
 * styles. The same contact file in UTF-8, GBK or UTF-16 must yield the same contacts. Detection
 * looks first at a byte-order mark, then at whether the bytes are valid UTF-8 or GBK. Headers are
 * recognized in the program's own Chinese form and in Thunderbird, Outlook and Google forms. Each
 * table-driven case compares both status and contact list, so a case expecting BadFormat or NoData
 * also demands an empty list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "addressbook/csv_file.h"
#include "addressbook/import_text.h"
#include "tests/addressbook/encoding_helpers.h"

namespace {

using addressbook::CsvReadStatus;
using store::Contact;

// The program's own headers are surname, given name and email address. Names join surname then
// given name without a space, so 王 + 小明 gives 王小明. The second row's empty given name leaves the
// surname alone.
const std::string kOwnFile = "姓,名,电子邮件地址\n王,小明,wang@example.cn\n李,,li@example.cn\n";
const std::vector<Contact> kOwnContacts = {{"王小明", "wang@example.cn"}, {"李", "li@example.cn"}};

struct ReadCase {
    const char* what;
    std::string bytes;
    CsvReadStatus status;
    std::vector<Contact> contacts;
};

// Status and contacts are checked separately, so a failure shows whether the classification or the
// extracted list differs.
void ExpectCases(const std::vector<ReadCase>& cases) {
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = addressbook::ReadCsvContacts(c.bytes);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.contacts, c.contacts);
    }
}

// kOwnFile is converted to each encoding and must give kOwnContacts. The last case shows that CR
// LF endings in GBK input leave no carriage return in the values, and that one data row gives one
// contact.
TEST(CsvRead, EveryEncodingReadsLikeItsUtf8Twin) {
    ExpectCases({
        {"UTF-8 without mark", kOwnFile, CsvReadStatus::Ok, kOwnContacts},
        {"UTF-8 with mark", abtest::WithUtf8Mark(kOwnFile), CsvReadStatus::Ok, kOwnContacts},
        {"GBK from Excel", abtest::Gbk(kOwnFile), CsvReadStatus::Ok, kOwnContacts},
        {"UTF-16 little-endian", abtest::Utf16(kOwnFile, false), CsvReadStatus::Ok, kOwnContacts},
        {"UTF-16 big-endian", abtest::Utf16(kOwnFile, true), CsvReadStatus::Ok, kOwnContacts},
        {"GBK with CR LF",
         abtest::Gbk("姓,名,电子邮件地址\r\n王,小明,wang@example.cn\r\n"),
         CsvReadStatus::Ok,
         {{"王小明", "wang@example.cn"}}},
    });
}

TEST(CsvRead, EncodingIsDetectedByMarkThenValidity) {
    using addressbook::SourceEncoding;
    // The GBK bytes of 王 are not valid UTF-8, so detection settles on GBK. The UTF-8 bytes of the
    // same character are valid UTF-8 and detect as Utf8.
    EXPECT_EQ(addressbook::DecodeImportText(abtest::Gbk("王")).encoding, SourceEncoding::Gbk);
    EXPECT_EQ(addressbook::DecodeImportText("王").encoding, SourceEncoding::Utf8);
    // FF FE is the little-endian mark, followed by 'a' as 61 00. The length argument keeps the
    // embedded zero byte that a plain C string would cut off.
    EXPECT_EQ(addressbook::DecodeImportText(std::string("\xFF\xFE"
                                                        "a\0",
                                                        4))
                  .encoding,
              SourceEncoding::Utf16LittleEndian);
    // Neither UTF-8 nor GBK: the bad byte is replaced, the rest kept.
    const auto broken = addressbook::DecodeImportText(
        "ab\xFF"
        "cd");
    EXPECT_EQ(broken.encoding, SourceEncoding::Unknown);
    // EF BF BD is the UTF-8 form of U+FFFD, the replacement character.
    EXPECT_EQ(broken.utf8,
              "ab\xEF\xBF\xBD"
              "cd");
    // A surrogate pair and an unpaired surrogate.
    EXPECT_EQ(addressbook::Utf16ToUtf8(std::string("\x3D\xD8\x00\xDE\x00\xD8", 6), false),
              "\xF0\x9F\x98\x80\xEF\xBF\xBD");
}

// The own-header rules covered here are: either name column is enough, column order is free, and a
// repeated header takes the later column. Rows lacking a name or an address are dropped. Own
// headers take precedence over foreign ones in the same file, and a missing address or name column
// makes the file BadFormat.
TEST(CsvRead, OwnHeadersFollowTheirRules) {
    ExpectCases({
        {"given-name column only",
         "名,电子邮件地址\n小明,xm@example.cn\n",
         CsvReadStatus::Ok,
         {{"小明", "xm@example.cn"}}},
        {"surname only, columns in any order",
         "电子邮件地址,其他,姓\na@x.cn,1,赵\n",
         CsvReadStatus::Ok,
         {{"赵", "a@x.cn"}}},
        {"a repeated header: the later column counts",
         "电子邮件地址,姓,电子邮件地址\nold@x.cn,周,new@x.cn\n",
         CsvReadStatus::Ok,
         {{"周", "new@x.cn"}}},
        {"rows without name or address are skipped",
         "姓,电子邮件地址\n,a@x.cn\n孙,\n钱,q@x.cn\n",
         CsvReadStatus::Ok,
         {{"钱", "q@x.cn"}}},
        {"own headers win over foreign ones",
         "姓,Primary Email,电子邮件地址\n吴,p@x.cn,w@x.cn\n",
         CsvReadStatus::Ok,
         {{"吴", "w@x.cn"}}},
        {"no address column", "姓,名\n王,小明\n", CsvReadStatus::BadFormat, {}},
        {"no name column", "电子邮件地址,备注\na@x.cn,1\n", CsvReadStatus::BadFormat, {}},
        {"a quoted name with a comma",
         "姓,电子邮件地址\n\"Doe, John\",jd@x.org\n",
         CsvReadStatus::Ok,
         {{"Doe, John", "jd@x.org"}}},
    });
}

TEST(CsvRead, ForeignHeadersOfThunderbirdOutlookAndGoogle) {
    ExpectCases({
        {"Thunderbird with display name and second address",
         "First Name,Last Name,Display Name,Nickname,Primary Email,Secondary Email\n"
         "John,Smith,Johnny S,,john@example.org,js@example.net\n",
         CsvReadStatus::Ok,
         {{"Johnny S", "john@example.org"}, {"Johnny S", "js@example.net"}}},
        {"Thunderbird without display name",
         "First Name,Last Name,Display Name,Primary Email\nJohn,Smith,,john@example.org\n",
         CsvReadStatus::Ok,
         {{"John Smith", "john@example.org"}}},
        {"Outlook, second address column before the first",
         "Title,First Name,Middle Name,Last Name,E-mail 2 Address,E-mail Address\n"
         "Dr.,Ada,,Lovelace,ada2@example.org,ada@example.org\n",
         CsvReadStatus::Ok,
         {{"Ada Lovelace", "ada@example.org"}, {"Ada Lovelace", "ada2@example.org"}}},
        {"Google Contacts with a list of addresses",
         "Name,Given Name,Family Name,E-mail 1 - Type,E-mail 1 - Value,E-mail 2 - Value\n"
         "Grace Hopper,Grace,Hopper,* Home,g@example.org ::: gh@example.org,G@EXAMPLE.ORG\n",
         CsvReadStatus::Ok,
         {{"Grace Hopper", "g@example.org"}, {"Grace Hopper", "gh@example.org"}}},
        {"Chinese given and family names",
         "First Name,Last Name,E-mail Address\n小明,王,w@x.cn\n",
         CsvReadStatus::Ok,
         {{"王小明", "w@x.cn"}}},
        {"a person without a name is named by the address",
         "Email\n  nobody@x.org \n",
         CsvReadStatus::Ok,
         {{"nobody@x.org", "nobody@x.org"}}},
        {"values that name no recipient are skipped",
         "Display Name,E-mail Address\nA,not-an-address\nB,\"b@x.org, "
         "c@x.org\"\nC,mailto:c@x.org\n",
         CsvReadStatus::Ok,
         {{"C", "c@x.org"}}},
        {"no address column among foreign headers",
         "First Name,Last Name\nA,B\n",
         CsvReadStatus::BadFormat,
         {}},
    });
}

// A recognized header with no data rows gives NoData. A file too short to hold one, or one whose
// header names no name or address column, gives BadFormat. A UTF-8 mark with nothing after it is
// still BadFormat.
TEST(CsvRead, ShortAndEmptyFiles) {
    ExpectCases({
        {"empty file", "", CsvReadStatus::BadFormat, {}},
        {"three bytes", "姓", CsvReadStatus::BadFormat, {}},
        {"three bytes of mark", "\xEF\xBB\xBF", CsvReadStatus::BadFormat, {}},
        {"header only", "姓,电子邮件地址\n", CsvReadStatus::NoData, {}},
        {"header without line feed", "姓,电子邮件地址", CsvReadStatus::NoData, {}},
        {"unknown header over rows", "a\nb\n", CsvReadStatus::BadFormat, {}},
        {"UTF-16 header only",
         abtest::Utf16("姓,电子邮件地址\r\n", false),
         CsvReadStatus::NoData,
         {}},
        {"last row without line feed",
         "姓,电子邮件地址\n王,w@x.cn",
         CsvReadStatus::Ok,
         {{"王", "w@x.cn"}}},
    });
}

}  // namespace
