/*
 * Tests the vCard reader and writer against cards from python3-vobject, against hand-made cards of
 * versions 2.1 to 4.0, and through round trips. The vobject cases run Python through RunCommand
 * and parse or compare its output. The hand-made cases build GBK and quoted-printable text with
 * the helpers below. The writer tests check that each version reads back to the same contacts,
 * that every line ends in CRLF within 76 bytes, and that vobject reads the 3.0 output.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "addressbook/vcard_reader.h"
#include "addressbook/vcard_writer.h"
#include "tests/addressbook/encoding_helpers.h"
#include "tests/support/peers.h"
#include "tests/support/temp_dir.h"

namespace {

using store::Contact;

constexpr const char* kPython = "/usr/bin/python3";

// Gives an empty string when times is zero or less.
std::string Repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

// "=XX" for every byte, as vCard 2.1 writers encode non-ASCII names.
std::string QuotedPrintable(const std::string& bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : bytes) {
        // Cast to unsigned char so a byte above 0x7F splits into two nibbles from 0 to 15. For
        // example, byte 0xE6 becomes "=E6".
        const auto b = static_cast<unsigned char>(c);
        out += '=';
        out += kHex[b >> 4];
        out += kHex[b & 0x0F];
    }
    return out;
}

// Cards written by python3-vobject, a contacts library used by real address-book programs.
const char* kVobjectWriter = R"PY(
import sys, vobject
people = [
    ("王小明", "小明", "王", ["wang@example.cn"]),
    ("Doe, John", "John", "Doe", ["john@example.org", "jd@example.net"]),
    ("Semi;colon \\ back", "Semi", "Colon", ["semi@example.org"]),
    ("欧阳" * 40, "", "欧阳", ["long@example.cn"]),
]
out = []
for fn, given, family, emails in people:
    card = vobject.vCard()
    card.add("n").value = vobject.vcard.Name(family=family, given=given)
    card.add("fn").value = fn
    for address in emails:
        email = card.add("email")
        email.value = address
        email.type_param = "INTERNET"
    out.append(card.serialize())
sys.stdout.buffer.write("".join(out).encode("utf-8"))
)PY";

// One contact per address, in card order, always named by FN.
const std::vector<Contact> kVobjectContacts = {
    {"王小明", "wang@example.cn"},           {"Doe, John", "john@example.org"},
    {"Doe, John", "jd@example.net"},         {"Semi;colon \\ back", "semi@example.org"},
    {Repeat("欧阳", 40), "long@example.cn"},
};

TEST(VCardRead, FilesWrittenByVobject) {
    ORVO_REQUIRE_PROGRAM(python, kPython);
    const auto written = testsupport::RunCommand({python, "-c", kVobjectWriter});
    ASSERT_EQ(written.exitCode, 0) << written.output;
    // The long name must have been folded, or the test would not cover unfolding.
    ASSERT_NE(written.output.find("\r\n "), std::string::npos) << written.output;
    // An escaped comma shows that "Doe, John" reached the reader escaped.
    ASSERT_NE(written.output.find("\\,"), std::string::npos) << written.output;
    EXPECT_EQ(addressbook::ReadVCardContacts(written.output), kVobjectContacts);
    // The same file saved as UTF-16 by a Windows editor.
    EXPECT_EQ(addressbook::ReadVCardContacts(abtest::Utf16(written.output, false)),
              kVobjectContacts);
}

struct CardCase {
    const char* what;
    std::string file;
    std::vector<Contact> contacts;
};

TEST(VCardRead, HandMadeVersion21Cards) {
    const std::string gbkName = abtest::Gbk("王小明");
    const std::string gbkSurname = abtest::Gbk("欧阳");
    const std::string gbkGiven = abtest::Gbk("修");
    // The cases cover CHARSET=GBK quoted-printable; a bare QUOTED-PRINTABLE parameter with a soft
    // break inside N; raw GBK with no charset; an escaped semicolon inside UTF-8 quoted-printable;
    // group prefixes and mailto: in 4.0; a nested AGENT card that is skipped; and an empty FN that
    // falls back to N. A name from N joins Chinese parts with no space (欧阳修) and Latin ones as
    // given, space, family (Ann Roe).
    const std::vector<CardCase> cases = {
        {"quoted-printable GBK name",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=GBK;ENCODING=QUOTED-PRINTABLE:" +
             QuotedPrintable(abtest::Gbk("王")) + ";" + QuotedPrintable(abtest::Gbk("小明")) +
             ";;;\r\nFN;CHARSET=GBK;ENCODING=QUOTED-PRINTABLE:" + QuotedPrintable(gbkName) +
             "\r\nEMAIL;PREF;INTERNET:wang@example.cn\r\nEND:VCARD\r\n",
         {{"王小明", "wang@example.cn"}}},
        {"bare parameters, GB2312, soft line break, name from N only",
         "BEGIN:VCARD\nVERSION:2.1\nN;CHARSET=GB2312;QUOTED-PRINTABLE:" +
             QuotedPrintable(gbkSurname) + "=\n;" + QuotedPrintable(gbkGiven) +
             "\nEMAIL;INTERNET:ouyang@example.cn\nEND:VCARD\n",
         {{"欧阳修", "ouyang@example.cn"}}},
        {"raw GBK bytes without CHARSET",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:" + gbkName + "\r\nEMAIL:w2@example.cn\r\nEND:VCARD\r\n",
         {{"王小明", "w2@example.cn"}}},
        {"UTF-8 quoted-printable with an escaped semicolon",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:A=5C;B=20=E6=9D="
         "8E\r\n"
         "EMAIL;INTERNET:ab@example.org\r\nEND:VCARD\r\n",
         {{"A;B 李", "ab@example.org"}}},
        {"several cards, group prefixes, 4.0 mailto and a nested card skipped",
         "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Eve\r\nitem1.EMAIL;TYPE=work:mailto:eve@example.org\r\n"
         "AGENT:BEGIN:VCARD\r\nBEGIN:VCARD\r\nFN:Agent\r\nEMAIL:agent@example.org\r\nEND:VCARD\r\n"
         "END:VCARD\r\nBEGIN:VCARD\r\nVERSION:3.0\r\nN:Roe;Ann;;;\r\nFN:\r\n"
         "EMAIL;TYPE=INTERNET,PREF:ann@example.org\r\nEND:VCARD\r\n",
         {{"Eve", "eve@example.org"}, {"Ann Roe", "ann@example.org"}}},
        {"a card without address and an unterminated card give nothing",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:No Mail\r\nEND:VCARD\r\nBEGIN:VCARD\r\nFN:Cut\r\n"
         "EMAIL:cut@example.org\r\n",
         {}},
    };
    for (const CardCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(addressbook::ReadVCardContacts(c.file), c.contacts);
    }
}

// Names with quotes, a semicolon, a backslash and an equals sign, plus 40 ASCII bytes and 20 CJK
// characters that reach 100 UTF-8 bytes and so force folding.
const std::vector<Contact> kAwkwardContacts = {
    {"王小明", "wang@example.cn"},
    {"Doe, John \"JD\"", "jd@example.org"},
    {"Semi;colon\\back=eq", "semi@example.org"},
    {std::string(40, 'x') + Repeat("欧阳", 10), "long@example.org"},
};

TEST(VCardWrite, EveryVersionReadsBack) {
    for (auto version : {addressbook::VCardVersion::V21, addressbook::VCardVersion::V30,
                         addressbook::VCardVersion::V40}) {
        SCOPED_TRACE(static_cast<int>(version));
        const std::string text = addressbook::WriteVCards(kAwkwardContacts, version);
        EXPECT_EQ(addressbook::ReadVCardContacts(text), kAwkwardContacts);
        // Walks the text from CRLF to CRLF. Every line must end in CRLF, and each one may hold at
        // most 76 bytes.
        size_t start = 0;
        while (start < text.size()) {
            const size_t end = text.find("\r\n", start);
            ASSERT_NE(end, std::string::npos);
            EXPECT_LE(end - start, 76u);
            start = end + 2;
        }
    }
}

TEST(VCardWrite, VobjectReadsOurCards) {
    ORVO_REQUIRE_PROGRAM(python, kPython);
    testsupport::TempDir dir;
    // A version 3.0 file, which vobject then reads as UTF-8.
    const auto file = testsupport::WriteFile(
        dir / "out.vcf",
        addressbook::WriteVCards(kAwkwardContacts, addressbook::VCardVersion::V30));
    const auto read = testsupport::RunCommand(
        {python, "-c",
         "import sys, vobject\n"
         "for card in vobject.readComponents(open(sys.argv[1], encoding='utf-8').read()):\n"
         "    sys.stdout.buffer.write((card.fn.value + '|' + card.email.value + '\\n')"
         ".encode('utf-8'))\n",
         file.string()});
    ASSERT_EQ(read.exitCode, 0) << read.output;
    std::string expected;
    // The expected output is one name|address line per contact, in order.
    for (const Contact& c : kAwkwardContacts)
        expected += c.LinkManname + "|" + c.Accountname + "\n";
    EXPECT_EQ(read.output, expected);
}

}  // namespace
