/*
 * Checks the configuration store against committed golden files and hand-edited files: the exact
 * text it writes, what it reads back, and how saving and loading fail. Each test works in its own
 * ScopedDataDirectory. A load resets the store to defaults and reads the sections in a fixed
 * order, stopping at the first one that is missing. Parameterised suites cover damaged files,
 * texts that need escaping, conversion of each value kind and cutting of long texts. Separate
 * tests cover the first-start mark file and the numbering of FTP accounts.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "store/config_store.h"
#include "tests/store/store_test_env.h"
#include "tests/support/temp_dir.h"

namespace {

using store::ConfigStore;
using store::Contact;
using store::FtpAccountEntry;
using storetest::GoldenFile;
using storetest::ScopedDataDirectory;
using testsupport::ReadFile;
using testsupport::WriteFile;

// The content of the committed golden file, built through the store's operations in an order
// that differs from the file's.
ConfigStore GoldenStore() {
    // Names that hold quotes, ampersands, angle brackets and Chinese text make the golden file
    // exercise escaping and UTF-8 in both directions. Groups are added before contacts are put in
    // them, and "empty" gets no contacts, so an empty group is part of the golden file too.
    ConfigStore s;
    s.AddRecentRecipient("alice@example.com");
    s.AddRecentRecipient("(组)同事");
    for (const char* group : {"同事", "empty", "Quote\"d & <x>", "Friends"}) {
        EXPECT_EQ(s.AddGroup(group), 0);
    }
    EXPECT_EQ(s.AddContact("Friends", {"Bob", "bob@example.com"}), 0);
    EXPECT_EQ(s.AddContact("Friends", {"Carol", "carol@example.com"}), 0);
    EXPECT_EQ(s.AddContact("Quote\"d & <x>", {"A & B <c>", "ab@example.com"}), 0);
    EXPECT_EQ(s.AddContact("同事", {"张三", "zhangsan@example.cn"}), 0);
    s.MainUIStyle = 2;
    s.SelfAddress = "me@example.com";
    s.EncryptDir = "/home/u/加密箱";
    s.EncryptRule = 1;
    s.DeleteFileAfterEncrypt = 1;
    s.DecryptDir = "/home/u/解密箱";
    s.DecryptDirFromShell = 7;  // any non-zero value is written as 1
    s.OpenAfterDecrypt = true;
    // A negative value must survive writing and reading unchanged.
    s.UnInstallPrivateKeyTime = -5;
    s.OnlyDisplayP7MFile = true;
    s.MouseDropSetup = false;
    s.MainFrmWidth = 1280;
    s.MainFrmHeight = 960;
    s.LeftViewWidth = 600;
    s.LeftViewHeight = 500;
    s.TreeOfLeftViewWidth = 200;
    s.TreeOfLeftViewHeight = 498;
    s.ListOfLeftViewWidth = 400;
    s.ListOfLeftViewHeight = 498;
    s.RightViewWidth = 680;
    s.RightViewHeight = 496;
    // Both accounts are given empty IDs; AddFtpAccount assigns its own, as FtpAccountTest shows
    // that it replaces whatever ID it is given.
    s.AddFtpAccount({"", "Home", "192.168.1.5", "21", "bob", "p&ss<word>", false});
    s.AddFtpAccount({"", "Public", "ftp.example.com", "2121", "anonymous", "", true});
    return s;
}

// Every setting as text, to compare two stores in one assertion.
std::string Settings(const ConfigStore& s) {
    // Only scalar settings are listed. The recent list, groups, accounts and share paths are
    // compared separately by the tests that need them.
    std::string out;
    auto add = [&out](const char* name, const std::string& value) {
        out += std::string(name) + "=" + value + "\n";
    };
    add("SelfAddress", s.SelfAddress);
    add("EncryptDir", s.EncryptDir);
    add("DecryptDir", s.DecryptDir);
    // Booleans and ints both widen to int64_t here, so a flag prints as 0 or 1 and one loop covers
    // every numeric setting.
    for (auto [name, value] : std::initializer_list<std::pair<const char*, int64_t>>{
             {"FirstRun", s.FirstRun},
             {"MainUIStyle", s.MainUIStyle},
             {"OpenAfterDecrypt", s.OpenAfterDecrypt},
             {"EncryptRule", s.EncryptRule},
             {"DeleteFileAfterEncrypt", s.DeleteFileAfterEncrypt},
             {"EncryptDirFromShell", s.EncryptDirFromShell},
             {"DecryptDirFromShell", s.DecryptDirFromShell},
             {"UnInstallPrivateKeyTime", s.UnInstallPrivateKeyTime},
             {"OnlyDisplayP7MFile", s.OnlyDisplayP7MFile},
             {"MouseDropSetup", s.MouseDropSetup},
             {"InputPwdDecrypt", s.InputPwdDecrypt},
             {"MainFrmWidth", s.MainFrmWidth},
             {"MainFrmHeight", s.MainFrmHeight},
             {"LeftViewWidth", s.LeftViewWidth},
             {"LeftViewHeight", s.LeftViewHeight},
             {"TreeOfLeftViewWidth", s.TreeOfLeftViewWidth},
             {"TreeOfLeftViewHeight", s.TreeOfLeftViewHeight},
             {"ListOfLeftViewWidth", s.ListOfLeftViewWidth},
             {"ListOfLeftViewHeight", s.ListOfLeftViewHeight},
             {"RightViewWidth", s.RightViewWidth},
             {"RightViewHeight", s.RightViewHeight}}) {
        add(name, std::to_string(value));
    }
    return out;
}

// Keeps the permission bits, including setuid, setgid and sticky, and drops the file-type bits, so
// the result compares directly with octal modes such as 0600. A failed stat is reported, and the
// zeroed struct then gives 0.
mode_t ModeOf(const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(ConfigStoreTest, FreshDataDirectoryGivesDefaultsAndACompleteFile) {
    ScopedDataDirectory data;
    ConfigStore store;
    // -1 here means no file was found, yet loadedPath is still set to where the file would be.
    EXPECT_EQ(store.LoadConfig(), -1);
    EXPECT_EQ(store.loadedPath, data.ConfigFile().string());
    const ConfigStore defaults;
    // A failed load leaves every setting at the value a newly constructed store has.
    EXPECT_EQ(Settings(store), Settings(defaults));
    EXPECT_TRUE(store.MouseDropSetup);
    EXPECT_EQ(store.MainUIStyle, 1);
    EXPECT_EQ(store.MainFrmWidth, 1024);
    EXPECT_EQ(store.MainFrmHeight, 768);
    EXPECT_FALSE(std::filesystem::exists(data.dir())) << "loading creates nothing";

    // Saving creates the missing folder and writes every default setting, which matches the
    // committed defaults file.
    ASSERT_EQ(store.SaveConfig(), 0);
    EXPECT_EQ(ReadFile(data.ConfigFile()), ReadFile(GoldenFile("latelyLinkMans.defaults.xml")));
    // The new file can be read and written by its owner only.
    EXPECT_EQ(ModeOf(data.ConfigFile()), 0600);
    ConfigStore again;
    // The default file reads back as a complete file, so the load succeeds and changes nothing.
    EXPECT_EQ(again.LoadConfig(), 0);
    EXPECT_EQ(Settings(again), Settings(defaults));
}

TEST(ConfigStoreTest, WriterMatchesTheGoldenFileByteForByte) {
    ScopedDataDirectory data;
    const ConfigStore store = GoldenStore();
    const std::string golden = ReadFile(GoldenFile("latelyLinkMans.golden.xml"));
    // ConfigText gives the same bytes that a save writes, so both are compared with one golden
    // text.
    EXPECT_EQ(store.ConfigText(), golden);
    ASSERT_EQ(store.SaveConfig(), 0);
    EXPECT_EQ(ReadFile(data.ConfigFile()), golden);
    // Nothing but the file itself is left in the folder.
    int entries = 0;
    // Only the file itself may be found here, so no temporary or extra copy remains after a
    // successful save.
    for (const auto& entry : std::filesystem::directory_iterator(data.dir())) {
        EXPECT_EQ(entry.path().filename(), "latelyLinkMans.xml");
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

TEST(ConfigStoreTest, ReaderLoadsTheGoldenFile) {
    ScopedDataDirectory data;
    std::filesystem::create_directories(data.dir());
    // The reader is given a file it did not write in this run.
    std::filesystem::copy_file(GoldenFile("latelyLinkMans.golden.xml"), data.ConfigFile());
    ConfigStore loaded;
    ASSERT_EQ(loaded.LoadConfig(), 0);
    const ConfigStore expected = GoldenStore();
    EXPECT_EQ(loaded.latelyLinkMan, expected.latelyLinkMan);
    EXPECT_EQ(loaded.GroupLinkMan, expected.GroupLinkMan);
    EXPECT_EQ(loaded.FtpAccount, expected.FtpAccount);
    // The golden file holds 1 where GoldenStore set 7, so the comparison of all settings uses a
    // copy normalised the same way.
    EXPECT_EQ(loaded.DecryptDirFromShell, 1);
    ConfigStore normalized = expected;
    normalized.DecryptDirFromShell = 1;
    EXPECT_EQ(Settings(loaded), Settings(normalized));
    // Escaped markup in a group name, a contact name and a password decodes back to the raw
    // characters.
    EXPECT_EQ(loaded.GroupLinkMan.at("Quote\"d & <x>").at(0).LinkManname, "A & B <c>");
    EXPECT_EQ(loaded.FtpAccount.at(0).PassWord, "p&ss<word>");
}

TEST(ConfigStoreTest, SaveReplacesTheFileWithAPrivateOne) {
    ScopedDataDirectory data;
    WriteFile(data.ConfigFile(), "old content");
    // A looser mode on the existing file must not survive the save.
    std::filesystem::permissions(data.ConfigFile(), std::filesystem::perms(0644));
    ASSERT_EQ(ModeOf(data.ConfigFile()), 0644);
    ASSERT_EQ(GoldenStore().SaveConfig(), 0);
    EXPECT_EQ(ModeOf(data.ConfigFile()), 0600);
    EXPECT_EQ(ReadFile(data.ConfigFile()), ReadFile(GoldenFile("latelyLinkMans.golden.xml")));
}

TEST(ConfigStoreTest, FailedSaveIsReportedAndKeepsTheOldFile) {
    ScopedDataDirectory data;
    WriteFile(data.ConfigFile(), "old content");
    // Root ignores missing write permission on the folder, so the failure this test needs cannot
    // happen.
    if (geteuid() == 0)
        GTEST_SKIP() << "root ignores folder permissions";
    // 0500 lets the folder be listed and entered but not written, so nothing new can be created in
    // it.
    std::filesystem::permissions(data.dir(), std::filesystem::perms(0500));
    const int rc = GoldenStore().SaveConfig();
    // Write access is restored at once, before any check, so the folder can be changed again when
    // the test ends.
    std::filesystem::permissions(data.dir(), std::filesystem::perms(0700));
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(ReadFile(data.ConfigFile()), "old content");
    // One entry means the old file alone, with no partial new file beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(data.dir()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(ConfigStoreTest, FailedRenameIsReportedAndLeavesNoTemporaryFile) {
    ScopedDataDirectory data;
    // Writing a file below the config path leaves a folder there, so putting a new file onto that
    // path fails.
    WriteFile(data.ConfigFile() / "occupied", "x");  // a folder stands where the file belongs
    EXPECT_EQ(GoldenStore().SaveConfig(), -1);
    EXPECT_EQ(ReadFile(data.ConfigFile() / "occupied"), "x");
    // Only the folder standing at the config path remains, so the failed save removed its
    // temporary file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(data.dir()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(ConfigStoreTest, UncreatableDataDirectoryFailsTheSave) {
    testsupport::TempDir temp;
    WriteFile(temp / "file", "x");
    // The data directory is pointed below a regular file, so it can never be created.
    storetest::ScopedEnv env("ORVO_DATA_DIR", (temp / "file" / "ORVO").c_str());
    EXPECT_EQ(ConfigStore().SaveConfig(), -1);
    // The first-start mark lives in the same data directory and fails the same way.
    EXPECT_EQ(ConfigStore::WriteFirstRunFlag(false), -1);
}

TEST(ConfigStoreTest, SaveFallsBackToTheLoadedPathWithoutADataDirectory) {
    ScopedDataDirectory data;
    // A file must exist so that the load below succeeds and records its path.
    ASSERT_EQ(ConfigStore().SaveConfig(), 0);
    ConfigStore store;
    ASSERT_EQ(store.LoadConfig(), 0);
    store.SelfAddress = "fallback@example.com";
    {
        storetest::ScopedEnv noDir("ORVO_DATA_DIR", nullptr);
        storetest::ScopedEnv noXdg("XDG_DATA_HOME", nullptr);
        storetest::ScopedEnv noHome("HOME", nullptr);
        // With all three variables unset, the data file path resolves to an empty string.
        ASSERT_EQ(store::DataFilePath(store::kConfigFileName), "");
        // The save still succeeds by writing to the path recorded by the earlier load.
        EXPECT_EQ(store.SaveConfig(), 0);
    }
    // Once the scope ends, the normal path finds the text that the fallback save wrote, so both
    // paths name the same file.
    ConfigStore loaded;
    ASSERT_EQ(loaded.LoadConfig(), 0);
    EXPECT_EQ(loaded.SelfAddress, "fallback@example.com");
}

TEST(ConfigStoreTest, LoadStartsFromDefaults) {
    ScopedDataDirectory data;
    ASSERT_EQ(GoldenStore().SaveConfig(), 0);
    ConfigStore store;
    ASSERT_EQ(store.LoadConfig(), 0);
    // Both a changed setting and an added recipient must be thrown away by the next load.
    store.MainFrmWidth = 1;
    store.AddRecentRecipient("new@example.com");
    ASSERT_EQ(store.LoadConfig(), 0);
    // Accounts and recipients are replaced on load, not appended to what the store already held.
    EXPECT_EQ(store.FtpAccount.size(), 2u) << "accounts are not read twice";
    EXPECT_EQ(store.latelyLinkMan.size(), 2u);
    EXPECT_EQ(store.MainFrmWidth, 1280);

    // Broken markup makes the load fail.
    WriteFile(data.ConfigFile(), "<main><broken></main>");
    EXPECT_EQ(store.LoadConfig(), -1);
    // A failed load leaves the defaults, not the values the store held before it, and it empties
    // the account list.
    EXPECT_EQ(Settings(store), Settings(ConfigStore()));
    EXPECT_TRUE(store.FtpAccount.empty());
}

struct UnreadFileCase {
    const char* label;
    std::function<std::string(const std::string&)> edit;  // applied to the golden file
    // Tests are named and reported by their label.
    friend void PrintTo(const UnreadFileCase& c, std::ostream* os) { *os << c.label; }
};

class ConfigUnreadFileTest : public testing::TestWithParam<UnreadFileCase> {};

// A file that could not be read completely is kept beside the new one by the first save, and
// only by the first.
TEST_P(ConfigUnreadFileTest, SavingAfterAFailedLoadKeepsTheFileThatWasThere) {
    ScopedDataDirectory data;
    // Each case damages the golden file in its own way before it is put in place.
    const std::string old = GetParam().edit(ReadFile(GoldenFile("latelyLinkMans.golden.xml")));
    WriteFile(data.ConfigFile(), old);
    ConfigStore store;
    // The file exists but cannot be read completely, which is the condition for keeping it aside.
    ASSERT_EQ(store.LoadConfig(), -1);
    store.SelfAddress = "new@example.com";
    ASSERT_EQ(store.SaveConfig(), 0);
    // The damaged file is kept under the config file name with ".unreadable" appended.
    const std::filesystem::path aside = data.ConfigFile().string() + ".unreadable";
    EXPECT_EQ(ReadFile(aside), old);
    EXPECT_EQ(ModeOf(aside), 0600) << "kept as private as the file was";
    ConfigStore loaded;
    ASSERT_EQ(loaded.LoadConfig(), 0);
    // Meanwhile the new save is a complete file that loads normally.
    EXPECT_EQ(loaded.SelfAddress, "new@example.com");

    // Saving again from the same store, with no new load in between, makes no second copy.
    ASSERT_EQ(store.SaveConfig(), 0);
    EXPECT_EQ(ReadFile(aside), old);
    EXPECT_FALSE(std::filesystem::exists(aside.string() + ".1"));
}

INSTANTIATE_TEST_SUITE_P(
    Files, ConfigUnreadFileTest,
    testing::Values(UnreadFileCase{"NotXml", [](const std::string&) { return "\x01garbage"; }},
                    UnreadFileCase{"Truncated",
                                   [](const std::string& t) { return t.substr(0, t.size() / 2); }},
                    UnreadFileCase{"LaterSectionRenamed",
                                   [](std::string t) {
                                       // Only the GroupLinkMan tags are renamed, to tags of the
                                       // same 14 and 15 characters. The recent list still reads,
                                       // so the load fails partway, and a file read only in part
                                       // is kept just like one that does not parse.
                                       t.replace(t.find("<GroupLinkMan>"), 14, "<GroupLinkmen>");
                                       t.replace(t.find("</GroupLinkMan>"), 15, "</GroupLinkmen>");
                                       return t;
                                   }}),
    [](const testing::TestParamInfo<UnreadFileCase>& info) { return info.param.label; });

TEST(ConfigStoreTest, ASecondKeptFileTakesTheNextName) {
    ScopedDataDirectory data;
    // An earlier kept file already takes the ".unreadable" name.
    const std::filesystem::path aside = data.ConfigFile().string() + ".unreadable";
    WriteFile(aside, "kept before");
    WriteFile(data.ConfigFile(), "damaged");
    ConfigStore store;
    ASSERT_EQ(store.LoadConfig(), -1);
    // The new copy goes to the same name with ".1" appended, and the earlier kept file is left as
    // it was.
    ASSERT_EQ(store.SaveConfig(), 0);
    EXPECT_EQ(ReadFile(aside), "kept before");
    EXPECT_EQ(ReadFile(aside.string() + ".1"), "damaged");
}

TEST(ConfigStoreTest, NoFileKeptWhenTheLoadFoundNoneOrAllOfIt) {
    ScopedDataDirectory data;
    ConfigStore store;
    ASSERT_EQ(store.LoadConfig(), -1);  // no file yet
    ASSERT_EQ(store.SaveConfig(), 0);
    ASSERT_EQ(store.LoadConfig(), 0);
    ASSERT_EQ(store.SaveConfig(), 0);
    // Neither a missing file nor a fully read one is set aside, so the folder holds only the
    // config file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(data.dir()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(ConfigStoreTest, SharePathsReadBackInOrderAndAreLeftOutWhenThereAreNone) {
    ScopedDataDirectory data;
    ConfigStore store;
    ASSERT_EQ(store.SaveConfig(), 0);
    // An empty list writes no SharePaths element at all.
    EXPECT_EQ(ReadFile(data.ConfigFile()).find("SharePaths"), std::string::npos);

    // The first two paths test backslashes, Chinese text and markup characters. The twelve added
    // after them push the list to 14 entries, past the limit.
    store.SharePaths = {"\\\\nas\\照片 & <家>", "smb://10.0.0.2:4445/data/x"};
    for (int i = 0; i < 12; ++i)
        store.SharePaths.push_back("\\\\srv\\s" + std::to_string(i));
    ASSERT_EQ(store.SaveConfig(), 0);
    ConfigStore loaded;
    ASSERT_EQ(loaded.LoadConfig(), 0);
    // Fourteen paths go in, but only kMaxSharePaths come back, the first ones in their order.
    ASSERT_EQ(loaded.SharePaths.size(), store::kMaxSharePaths);
    EXPECT_EQ(loaded.SharePaths[0], "\\\\nas\\照片 & <家>");
    EXPECT_EQ(loaded.SharePaths[1], "smb://10.0.0.2:4445/data/x");
    // Index 9 is the eighth added path, s7, because two fixed paths come first.
    EXPECT_EQ(loaded.SharePaths[9], "\\\\srv\\s7");
}

struct RoundTripCase {
    const char* label;
    std::string text;
    // Tests are named and reported by their label.
    friend void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.label; }
};

class ConfigRoundTripTest : public testing::TestWithParam<RoundTripCase> {};

// One text goes into every kind of field: element text, a group's name attribute, contact fields
// and every account field, so each escaping path is exercised.
TEST_P(ConfigRoundTripTest, EveryTextReadsBackExactly) {
    ScopedDataDirectory data;
    const std::string& text = GetParam().text;
    ConfigStore store;
    store.SelfAddress = text;
    store.EncryptDir = text;
    store.DecryptDir = text;
    store.latelyLinkMan.push_back({text, "1"});
    store.GroupLinkMan[text] = {{text, text}};
    store.GroupLinkMan["other"] = {{"x", "y"}};
    // The account is pushed directly with ID "1", so no ID is assigned by the store.
    store.FtpAccount.push_back({"1", text, text, text, text, text, true});
    ASSERT_EQ(store.SaveConfig(), 0);

    ConfigStore loaded;
    ASSERT_EQ(loaded.LoadConfig(), 0);
    EXPECT_EQ(loaded.SelfAddress, text);
    EXPECT_EQ(loaded.EncryptDir, text);
    EXPECT_EQ(loaded.DecryptDir, text);
    EXPECT_EQ(loaded.latelyLinkMan, store.latelyLinkMan);
    EXPECT_EQ(loaded.GroupLinkMan, store.GroupLinkMan);
    // Equality of the lists shows that the boolean and every string field of the account came back
    // unchanged.
    EXPECT_EQ(loaded.FtpAccount, store.FtpAccount);
}

// Each text would be damaged by a writer that skips escaping, trims blanks or decodes entities
// twice. The cases cover quotes and ampersands, markup that looks like an attribute or CDATA, a
// lone CDATA end, surrounding blanks and line breaks, text that looks escaped, four-byte UTF-8 and
// the empty string.
INSTANTIATE_TEST_SUITE_P(
    Texts, ConfigRoundTripTest,
    testing::Values(RoundTripCase{"Markup", "a & b <c> \"d\" 'e' f=g"},
                    RoundTripCase{"QuoteOnly", "\""},
                    RoundTripCase{"AttributeLookalike", "name=\"x\" /> <Group name='y'>"},
                    RoundTripCase{"OuterWhitespace", "  \t spaced \r\n "},
                    RoundTripCase{"LooksEscaped", "&amp; &#65; &lt; &#x4E2D;"},
                    RoundTripCase{"CdataLookalike", "<![CDATA[x]]>"},
                    RoundTripCase{"CdataEnd", "]]>"}, RoundTripCase{"Slashes", "a/"},
                    RoundTripCase{"Chinese", "张三 加密箱 😀"}, RoundTripCase{"Empty", ""}),
    [](const testing::TestParamInfo<RoundTripCase>& info) { return info.param.label; });

// Removes "\t<name>" ... "\t</name>\n" from a file written by the store.
std::string WithoutSection(std::string text, const std::string& name) {
    // Both tags must be present and use the writer's tab-indented layout, as they do in the golden
    // file.
    const size_t begin = text.find("\t<" + name + ">");
    const std::string close = "\t</" + name + ">\n";
    const size_t end = text.find(close);
    // Erases from the indent of the opening tag through the newline after the closing tag, so the
    // lines around it stay intact.
    text.erase(begin, end + close.size() - begin);
    return text;
}

struct SectionCase {
    const char* label;
    std::function<std::string(const std::string&)> edit;  // applied to the golden file
    int result;
    // Each flag tells whether that section's golden values, rather than the defaults, are expected
    // after the load.
    bool recents, groups, settings, accounts;  // which sections end up loaded
    // Tests are named and reported by their label.
    friend void PrintTo(const SectionCase& c, std::ostream* os) { *os << c.label; }
};

class ConfigSectionTest : public testing::TestWithParam<SectionCase> {};

// Sections are read in the order recents, groups, settings, accounts. The first one that is
// missing fails the load with -1, and only the sections before it keep their loaded values.
TEST_P(ConfigSectionTest, SectionsAreReadUpToTheFirstMissingOne) {
    ScopedDataDirectory data;
    WriteFile(data.ConfigFile(),
              GetParam().edit(ReadFile(GoldenFile("latelyLinkMans.golden.xml"))));
    const ConfigStore golden = GoldenStore();
    const ConfigStore defaults;
    ConfigStore store;
    // The result is 0 only when all four sections were found.
    EXPECT_EQ(store.LoadConfig(), GetParam().result);
    EXPECT_EQ(store.latelyLinkMan,
              GetParam().recents ? golden.latelyLinkMan : defaults.latelyLinkMan);
    EXPECT_EQ(store.GroupLinkMan, GetParam().groups ? golden.GroupLinkMan : defaults.GroupLinkMan);
    EXPECT_EQ(store.SelfAddress, GetParam().settings ? golden.SelfAddress : "");
    EXPECT_EQ(store.MainFrmWidth, GetParam().settings ? 1280 : 1024);
    // The golden file has MouseDropSetup false while the default is true, so this shows directly
    // whether the settings were read.
    EXPECT_EQ(store.MouseDropSetup, !GetParam().settings);
    EXPECT_EQ(store.FtpAccount, GetParam().accounts ? golden.FtpAccount : defaults.FtpAccount);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ConfigSectionTest,
    testing::Values(
        SectionCase{"Complete", [](const std::string& t) { return t; }, 0, true, true, true, true},
        SectionCase{"RootSpelledWithCapital",
                    [](std::string t) {
                        // The root is looked up with exact case, so nothing at all is read; 6 and
                        // 7 are the lengths of the replaced tags.
                        t.replace(t.find("<main>"), 6, "<Main>");
                        t.replace(t.find("</main>"), 7, "</Main>");
                        return t;
                    },
                    -1, false, false, false, false},
        SectionCase{"NoRecentList",
                    [](const std::string& t) { return WithoutSection(t, "latelyLinkMan"); }, -1,
                    false, false, false, false},
        SectionCase{"NoGroups",
                    [](const std::string& t) { return WithoutSection(t, "GroupLinkMan"); }, -1,
                    true, false, false, false},
        SectionCase{"NoSettings",
                    [](const std::string& t) { return WithoutSection(t, "EncryptDecryptSetup"); },
                    -1, true, true, false, false},
        SectionCase{"NoFtpAccounts",
                    [](const std::string& t) { return WithoutSection(t, "FtpAccount"); }, -1, true,
                    true, true, false},
        SectionCase{"GroupsBeforeRecents",
                    [](const std::string& t) {
                        // The groups section, from its tag up to the settings tag, is moved in
                        // front of the recents. The recents are still found, but the groups are
                        // not found after them, so only the recents load.
                        const size_t begin = t.find("\t<GroupLinkMan>");
                        const size_t end = t.find("\t<EncryptDecryptSetup>");
                        const std::string groups = t.substr(begin, end - begin);
                        std::string moved = WithoutSection(t, "GroupLinkMan");
                        moved.insert(moved.find("\t<latelyLinkMan>"), groups);
                        return moved;
                    },
                    -1, true, false, false, false},
        SectionCase{"Truncated", [](const std::string& t) { return t.substr(0, t.size() / 2); }, -1,
                    false, false, false, false},
        SectionCase{"Empty", [](const std::string&) { return std::string(); }, -1, false, false,
                    false, false}),
    [](const testing::TestParamInfo<SectionCase>& info) { return info.param.label; });

// A file with the given content of EncryptDecryptSetup and FtpAccount.
std::string FileWith(const std::string& setup, const std::string& accounts = "") {
    // Empty recents and groups sections are included so that reading reaches the given settings
    // and accounts.
    return "<main><latelyLinkMan/><GroupLinkMan/><EncryptDecryptSetup>" + setup +
           "</EncryptDecryptSetup><FtpAccount>" + accounts + "</FtpAccount></main>";
}

struct ValueCase {
    const char* label;
    std::string setup;
    std::function<std::string(const ConfigStore&)> field;
    std::string expected;
    // Tests are named and reported by their label.
    friend void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.label; }
};

class ConfigValueTest : public testing::TestWithParam<ValueCase> {};

TEST_P(ConfigValueTest, TextsConvertAsTheirKindSays) {
    ScopedDataDirectory data;
    // Each case writes one settings fragment and reads one field back as text.
    WriteFile(data.ConfigFile(), FileWith(GetParam().setup));
    ConfigStore store;
    ASSERT_EQ(store.LoadConfig(), 0);
    EXPECT_EQ(GetParam().field(store), GetParam().expected);
}

std::string Int(int64_t v) {
    return std::to_string(v);
}

// The labels name the conversion kind. OneZero fields become 1 unless the text is exactly "0", so
// empty text, " 0", "2" and "false" all give 1. TrueFalse fields are true only for exactly "true".
// Integer fields read leading blanks, an optional sign and the leading digits, give 0 when there
// are no digits, and are clamped to the 32-bit range. Text fields decode entities and CDATA.
INSTANTIATE_TEST_SUITE_P(
    Settings, ConfigValueTest,
    testing::Values(
        ValueCase{"OneZeroEmptyIsOne", "<EncryptRule></EncryptRule>",
                  [](const ConfigStore& s) { return Int(s.EncryptRule); }, "1"},
        ValueCase{"OneZeroZero", "<EncryptRule>0</EncryptRule>",
                  [](const ConfigStore& s) { return Int(s.EncryptRule); }, "0"},
        ValueCase{"OneZeroTwoIsOne", "<DeleteFileAfterEncrypt>2</DeleteFileAfterEncrypt>",
                  [](const ConfigStore& s) { return Int(s.DeleteFileAfterEncrypt); }, "1"},
        ValueCase{"OneZeroSpacedZeroIsOne", "<EncryptDirFromShell> 0</EncryptDirFromShell>",
                  [](const ConfigStore& s) { return Int(s.EncryptDirFromShell); }, "1"},
        ValueCase{"OneZeroFalseWordIsOne", "<MouseDropSetup>false</MouseDropSetup>",
                  [](const ConfigStore& s) { return Int(s.MouseDropSetup); }, "1"},
        ValueCase{"OneZeroFlagZero", "<MouseDropSetup>0</MouseDropSetup>",
                  [](const ConfigStore& s) { return Int(s.MouseDropSetup); }, "0"},
        ValueCase{"OneZeroFlagEmpty", "<OnlyDisplayP7MFile/>",
                  [](const ConfigStore& s) { return Int(s.OnlyDisplayP7MFile); }, "1"},
        ValueCase{"TrueFalseOneIsFalse", "<OpenAfterDecrypt>1</OpenAfterDecrypt>",
                  [](const ConfigStore& s) { return Int(s.OpenAfterDecrypt); }, "0"},
        ValueCase{"TrueFalseCapitalIsFalse", "<InputPwdDecrypt>TRUE</InputPwdDecrypt>",
                  [](const ConfigStore& s) { return Int(s.InputPwdDecrypt); }, "0"},
        ValueCase{"TrueFalseTrue", "<InputPwdDecrypt>true</InputPwdDecrypt>",
                  [](const ConfigStore& s) { return Int(s.InputPwdDecrypt); }, "1"},
        ValueCase{"TrueFalseTrailingSpace", "<OpenAfterDecrypt>true </OpenAfterDecrypt>",
                  [](const ConfigStore& s) { return Int(s.OpenAfterDecrypt); }, "0"},
        ValueCase{"FirstRunTrue", "<FirstRun>true</FirstRun>",
                  [](const ConfigStore& s) { return Int(s.FirstRun); }, "1"},
        ValueCase{"IntegerWithSuffix", "<MainFrmWidth>800px</MainFrmWidth>",
                  [](const ConfigStore& s) { return Int(s.MainFrmWidth); }, "800"},
        ValueCase{"IntegerNoDigits", "<MainUIStyle>abc</MainUIStyle>",
                  [](const ConfigStore& s) { return Int(s.MainUIStyle); }, "0"},
        ValueCase{"IntegerEmpty", "<MainFrmHeight></MainFrmHeight>",
                  [](const ConfigStore& s) { return Int(s.MainFrmHeight); }, "0"},
        ValueCase{"IntegerNegative", "<UnInstallPrivateKeyTime>-12</UnInstallPrivateKeyTime>",
                  [](const ConfigStore& s) { return Int(s.UnInstallPrivateKeyTime); }, "-12"},
        ValueCase{"IntegerLeadingBlanksAndPlus", "<LeftViewWidth> +42</LeftViewWidth>",
                  [](const ConfigStore& s) { return Int(s.LeftViewWidth); }, "42"},
        ValueCase{"IntegerClampedHigh", "<RightViewWidth>99999999999</RightViewWidth>",
                  [](const ConfigStore& s) { return Int(s.RightViewWidth); }, "2147483647"},
        ValueCase{"IntegerClampedLow", "<RightViewHeight>-99999999999</RightViewHeight>",
                  [](const ConfigStore& s) { return Int(s.RightViewHeight); }, "-2147483648"},
        ValueCase{"TextDecoded", "<SelfAddress>a&amp;b&#x40;c</SelfAddress>",
                  [](const ConfigStore& s) { return s.SelfAddress; }, "a&b@c"},
        ValueCase{"TextFromCdata", "<DecryptDir><![CDATA[/tmp/a&b]]></DecryptDir>",
                  [](const ConfigStore& s) { return s.DecryptDir; }, "/tmp/a&b"},
        ValueCase{"MissingElementKeepsDefault", "<MainFrmWidth>5</MainFrmWidth>",
                  [](const ConfigStore& s) {
                      // Only MainFrmWidth is present, so the other settings keep their defaults 1,
                      // 1 and 768, and a missing element is not an error.
                      return Int(s.MainUIStyle) + "," + Int(s.MouseDropSetup) + "," +
                             Int(s.MainFrmHeight);
                  },
                  "1,1,768"},
        ValueCase{"OutOfOrderElementIsNotFound",
                  "<SelfAddress>me</SelfAddress><MainUIStyle>3</MainUIStyle>"
                  "<EncryptDir>/e</EncryptDir>",
                  [](const ConfigStore& s) {
                      // SelfAddress is placed ahead of MainUIStyle, out of the reading order, and
                      // is not found, while the elements that are in order still are.
                      return s.SelfAddress + "," + Int(s.MainUIStyle) + "," + s.EncryptDir;
                  },
                  ",3,/e"}),
    [](const testing::TestParamInfo<ValueCase>& info) { return info.param.label; });

TEST(ConfigStoreTest, AccountChildrenAreReadInWriterOrder) {
    ScopedDataDirectory data;
    // The first account has Accountname ahead of ID and an upper-case TRUE. The second has only ID
    // and anonymity.
    WriteFile(data.ConfigFile(),
              FileWith("",
                       "<Account><Accountname>Home</Accountname><ID>4</ID>"
                       "<anonymity>TRUE</anonymity></Account>"
                       "<Account><ID>5</ID><anonymity>true</anonymity></Account>"));
    ConfigStore store;
    ASSERT_EQ(store.LoadConfig(), 0);
    ASSERT_EQ(store.FtpAccount.size(), 2u);
    EXPECT_EQ(store.FtpAccount[0].ID, "4");
    EXPECT_EQ(store.FtpAccount[0].Accountname, "") << "a child before ID is not found";
    // anonymity follows the true/false rule, so only lower-case true counts.
    EXPECT_FALSE(store.FtpAccount[0].anonymity);
    EXPECT_EQ(store.FtpAccount[1].ID, "5");
    EXPECT_EQ(store.FtpAccount[1].Accountname, "") << "a missing child reads as empty";
    EXPECT_EQ(store.FtpAccount[1].PassWord, "");
    EXPECT_TRUE(store.FtpAccount[1].anonymity);
}

struct LongTextCase {
    const char* label;
    std::string text;
    size_t expectedBytes;
    // Tests are named and reported by their label.
    friend void PrintTo(const LongTextCase& c, std::ostream* os) { *os << c.label; }
};

class ConfigLongTextTest : public testing::TestWithParam<LongTextCase> {};

TEST_P(ConfigLongTextTest, FieldTextsAreCutAtACharacterBoundary) {
    ScopedDataDirectory data;
    const std::string& text = GetParam().text;
    ConfigStore store;
    store.SelfAddress = text;
    store.EncryptDir = text;
    store.DecryptDir = text;
    store.latelyLinkMan.push_back({text, "1"});
    // All four texts go through one save and one load.
    ASSERT_EQ(store.SaveConfig(), 0);

    ConfigStore loaded;
    ASSERT_EQ(loaded.LoadConfig(), 0);
    // SelfAddress, EncryptDir and DecryptDir are cut to at most 259 decoded bytes, and never
    // inside a UTF-8 character.
    const std::string expected = text.substr(0, GetParam().expectedBytes);
    EXPECT_EQ(loaded.SelfAddress, expected);
    EXPECT_EQ(loaded.EncryptDir, expected);
    EXPECT_EQ(loaded.DecryptDir, expected);
    EXPECT_EQ(loaded.latelyLinkMan.at(0).Accountname, text) << "other texts are not cut";
}

std::string Repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// Worked cuts: 100 three-byte 中 make 300 bytes, and 86 whole characters fit in 258 bytes. After
// "a", 86 still fit in 259. After "ab" only 85 fit, giving 2 + 255 = 257. Three hundred ampersands
// are written escaped but are cut at 259, counted after decoding.
INSTANTIATE_TEST_SUITE_P(
    Texts, ConfigLongTextTest,
    testing::Values(LongTextCase{"Fits", std::string(259, 'a'), 259},
                    LongTextCase{"AsciiCut", std::string(300, 'a'), 259},
                    LongTextCase{"ChineseCut", Repeat("中", 100), 258},
                    LongTextCase{"ChineseAfterOneByte", "a" + Repeat("中", 100), 259},
                    LongTextCase{"ChineseAfterTwoBytes", "ab" + Repeat("中", 100), 257},
                    LongTextCase{"EscapedBytesCountDecoded", Repeat("&", 300), 259}),
    [](const testing::TestParamInfo<LongTextCase>& info) { return info.param.label; });

// Groups are written in the byte order of their names, so upper case comes before lower case and
// the multibyte 中 comes last. Each tag found must lie after the previous one.
TEST(ConfigStoreTest, GroupsAreWrittenInByteOrderAndLaterDuplicatesWin) {
    ScopedDataDirectory data;
    ConfigStore store;
    for (const char* name : {"b", "中", "B", "a", "A"})
        ASSERT_EQ(store.AddGroup(name), 0);
    const std::string text = store.ConfigText();
    size_t last = 0;
    for (const char* name : {"A", "B", "a", "b", "中"}) {
        const size_t at = text.find("<Group name=\"" + std::string(name) + "\">");
        ASSERT_NE(at, std::string::npos) << name;
        EXPECT_GT(at, last) << name;
        last = at;
    }

    // When a file names a group twice, the later one replaces the earlier. An empty group and a
    // self-closed group both load as groups with no contacts.
    WriteFile(data.ConfigFile(),
              "<main><latelyLinkMan/><GroupLinkMan>"
              "<Group name=\"g\"><LinkMan><LinkManname>old</LinkManname>"
              "<Accountname>old@x</Accountname></LinkMan></Group>"
              "<Group name=\"empty\"></Group><Group name=\"selfclosed\"/>"
              "<Group name=\"g\"><LinkMan><LinkManname>new</LinkManname>"
              "<Accountname>new@x</Accountname></LinkMan></Group>"
              "</GroupLinkMan><EncryptDecryptSetup/><FtpAccount/></main>");
    ConfigStore loaded;
    ASSERT_EQ(loaded.LoadConfig(), 0);
    EXPECT_EQ(loaded.GroupLinkMan,
              (store::GroupMap{{"g", {{"new", "new@x"}}}, {"empty", {}}, {"selfclosed", {}}}));
}

// A new data directory's first-start mark is saved like every configuration file: whole,
// private (0600) whatever the umask, replacing what was there.
TEST(FirstRunFlagTest, TheFirstStartMarkIsSavedPrivately) {
    ScopedDataDirectory data;
    // umask 022 is set only around the call and restored straight after, so the 0600 check shows
    // the mode the store itself gives the file.
    const mode_t previous = umask(022);
    const int marked = ConfigStore::MarkFirstStart();
    umask(previous);
    ASSERT_EQ(marked, 0);
    // The exact text includes the tab indents and has no final newline.
    EXPECT_EQ(ReadFile(data.SysConfigFile()),
              "<main>\n\t<SysSetup>\n\t\t<FirstRun>true</FirstRun>\n\t</SysSetup>\n</main>");
    EXPECT_EQ(ModeOf(data.SysConfigFile()), 0600);
    bool flag = false;
    EXPECT_EQ(ConfigStore::ReadFirstRunFlag(flag), 0);
    EXPECT_TRUE(flag);
}

TEST(FirstRunFlagTest, MissingFileLeavesTheFlag) {
    ScopedDataDirectory data;
    bool flag = true;
    // A missing file gives -1, and the caller's flag keeps its value.
    EXPECT_EQ(ConfigStore::ReadFirstRunFlag(flag), -1);
    EXPECT_TRUE(flag);
}

TEST(FirstRunFlagTest, WrittenFilesAreExactAndReadBack) {
    ScopedDataDirectory data;
    // false is written as a FirstRun element holding false.
    ASSERT_EQ(ConfigStore::WriteFirstRunFlag(false), 0);
    EXPECT_EQ(ReadFile(data.SysConfigFile()),
              "<main>\n\t<SysSetup>\n\t\t<FirstRun>false</FirstRun>\n\t</SysSetup>\n</main>");
    EXPECT_EQ(ModeOf(data.SysConfigFile()), 0600);
    bool flag = true;
    EXPECT_EQ(ConfigStore::ReadFirstRunFlag(flag), 0);
    EXPECT_FALSE(flag);

    ASSERT_EQ(ConfigStore::WriteFirstRunFlag(true), 0);
    // true writes a SysSetup element with no FirstRun in it.
    EXPECT_EQ(ReadFile(data.SysConfigFile()), "<main>\n\t<SysSetup>\n\t</SysSetup>\n</main>");
    flag = true;
    EXPECT_EQ(ConfigStore::ReadFirstRunFlag(flag), 0);
    EXPECT_FALSE(flag) << "no FirstRun element means no first run";
}

TEST(FirstRunFlagTest, FilePutInPlaceFromOutside) {
    struct Case {
        std::string content;
        int result;
        bool flag;
    };
    // A capitalised "True" reads as false while still succeeding. A file with no SysSetup, or one
    // that is cut off, fails with -1 and leaves the flag untouched.
    for (const Case& c :
         {Case{"<main><SysSetup><FirstRun>true</FirstRun></SysSetup></main>", 0, true},
          Case{"<main><SysSetup><FirstRun>True</FirstRun></SysSetup></main>", 0, false},
          Case{"<main><Other/></main>", -1, true}, Case{"<main><SysSetup>", -1, true}}) {
        // A fresh directory for each case keeps one case's file from reaching the next.
        ScopedDataDirectory data;
        WriteFile(data.SysConfigFile(), c.content);
        bool flag = true;
        EXPECT_EQ(ConfigStore::ReadFirstRunFlag(flag), c.result) << c.content;
        EXPECT_EQ(flag, c.flag) << c.content;
    }
}

// A new ID is one more than the largest leading number among the existing IDs, whatever ID the
// entry carried.
TEST(FtpAccountTest, IdsFollowTheLargestLeadingNumber) {
    ConfigStore store;
    FtpAccountEntry entry{"99", "a", "h", "21", "u", "p", false};
    store.AddFtpAccount(entry);
    EXPECT_EQ(store.FtpAccount.back().ID, "1") << "the given ID is replaced";
    store.FtpAccount.push_back({"10abc", "b", "h", "21", "u", "p", false});
    store.FtpAccount.push_back({"x", "c", "h", "21", "u", "p", false});
    store.FtpAccount.push_back({"-40", "d", "h", "21", "u", "p", false});
    // With "1", "10abc", "x" and "-40" present, 10 is the largest leading number, since "x" has
    // none and -40 is smaller, so the next ID is 11.
    EXPECT_EQ(store.AddFtpAccount(entry), 0);
    EXPECT_EQ(store.FtpAccount.back().ID, "11");
    EXPECT_EQ(store.FtpAccount.back().Accountname, "a");

    // IDs must match as whole strings, so "10" does not remove "10abc".
    store.DeleteFtpAccount("10");
    EXPECT_EQ(store.FtpAccount.size(), 5u) << "IDs are compared exactly";
    store.DeleteFtpAccount("10abc");
    ASSERT_EQ(store.FtpAccount.size(), 4u);
    // Removal keeps the order of the rest, so "x" is now second.
    EXPECT_EQ(store.FtpAccount[1].Accountname, "c");
    // The IDs are now 1, x, -40 and 11, so the next one is 12.
    store.AddFtpAccount(entry);
    EXPECT_EQ(store.FtpAccount.back().ID, "12");
}

TEST(FtpAccountTest, DeleteRemovesOnlyTheFirstMatch) {
    ConfigStore store;
    store.FtpAccount = {{"3", "a", "", "", "", "", false},
                        {"3", "b", "", "", "", "", false},
                        {"4", "c", "", "", "", "", false}};
    // Only the first of the two accounts with ID "3" is removed, and the order of the rest is
    // kept.
    store.DeleteFtpAccount("3");
    ASSERT_EQ(store.FtpAccount.size(), 2u);
    EXPECT_EQ(store.FtpAccount[0].Accountname, "b");
    EXPECT_EQ(store.FtpAccount[1].Accountname, "c");
}

}  // namespace
