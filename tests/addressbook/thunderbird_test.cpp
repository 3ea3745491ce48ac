/*
 * Tests reading a Thunderbird address book and finding the books of every profile. Each book is
 * made with MakeBook and captured with StateOf before the read. ExpectUnchanged then proves the
 * read left the bytes, the modification time and the absence of a journal as they were. One test
 * spawns a second process through LockHolder that holds a write transaction on the book; the
 * reader must still see every committed row. The profile tests build a home folder with
 * profiles.ini files, prefs.js and empty book files, then compare the labels and relative paths
 * found.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "addressbook/thunderbird_book.h"
#include "addressbook/thunderbird_profiles.h"
#include "tests/addressbook/thunderbird_fixture.h"
#include "tests/support/peers.h"
#include "tests/support/temp_dir.h"

// Passed to posix_spawn so the child inherits this process's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using abtest::Exec;
using abtest::MakeBook;
using abtest::Property;
using store::Contact;

// Five cards. c1 has two addresses. c2 has only a first and a last name. c3 has plain properties
// plus a vCard that adds a second address. c4 has no address at all. c5 is known only through its
// vCard.
const std::vector<Property> kCards = {
    {"c1", "DisplayName", "John Smith"},
    {"c1", "PrimaryEmail", "john@example.org"},
    {"c1", "SecondEmail", "js@example.net"},
    {"c2", "FirstName", "小明"},
    {"c2", "LastName", "王"},
    {"c2", "PrimaryEmail", "wang@example.cn"},
    {"c3", "DisplayName", "Vera"},
    {"c3", "PrimaryEmail", "vera@example.org"},
    {"c3", "_vCard",
     "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Vera\r\nEMAIL;PREF=1:vera@example.org\r\n"
     "EMAIL:vera.work@example.com\r\nEND:VCARD\r\n"},
    {"c4", "DisplayName", "Nobody"},
    {"c5", "_vCard",
     "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Only vCard\r\nEMAIL:only@example.org\r\nEND:VCARD\r\n"},
};

const std::vector<Contact> kBookContacts = {
    {"John Smith", "john@example.org"}, {"John Smith", "js@example.net"},
    {"王小明", "wang@example.cn"},      {"Vera", "vera@example.org"},
    {"Vera", "vera.work@example.com"},  {"Only vCard", "only@example.org"},
};

// List l1 names c1, c2 and the card id "gone", which has no properties. l2 has no members.
void MakeFullBook(const fs::path& path) {
    MakeBook(path, kCards, {{"l1", "Team"}, {"l2", "Empty"}},
             {{"l1", "c1"}, {"l1", "c2"}, {"l1", "gone"}});
}

struct FileState {
    std::string bytes;
    struct timespec modified {};
};

// Takes the whole content and the nanosecond modification time, so a rewrite with identical bytes
// would still show.
FileState StateOf(const fs::path& path) {
    FileState state;
    state.bytes = testsupport::ReadFile(path);
    struct stat info {};
    stat(path.c_str(), &info);
    state.modified = info.st_mtim;
    return state;
}

// Compares the bytes and both parts of the timestamp, and checks that no rollback journal named
// after the book was left beside it.
void ExpectUnchanged(const fs::path& path, const FileState& before) {
    const FileState after = StateOf(path);
    EXPECT_EQ(after.bytes, before.bytes);
    EXPECT_EQ(after.modified.tv_sec, before.modified.tv_sec);
    EXPECT_EQ(after.modified.tv_nsec, before.modified.tv_nsec);
    EXPECT_FALSE(fs::exists(path.string() + "-journal"));
}

TEST(ThunderbirdBook, ReadsCardsSecondAddressesAndMailingLists) {
    testsupport::TempDir dir;
    const fs::path path = dir / "profile dir" / "abook.sqlite";
    MakeFullBook(path);
    const FileState before = StateOf(path);

    // The label is passed in and comes back unchanged in book.label.
    const auto result = addressbook::ReadThunderbirdBook(path.string(), "default / 个人通讯录");
    ASSERT_EQ(result.status, addressbook::ThunderbirdReadStatus::Ok);
    EXPECT_EQ(result.book.label, "default / 个人通讯录");
    EXPECT_EQ(addressbook::BookContacts(result.book), kBookContacts);
    // Lists come back with Empty first and Team second, although l1 (Team) was inserted first.
    ASSERT_EQ(result.book.lists.size(), 2u);
    EXPECT_EQ(result.book.lists[0].name, "Empty");
    EXPECT_TRUE(addressbook::ListContacts(result.book, result.book.lists[0]).empty());
    EXPECT_EQ(result.book.lists[1].name, "Team");
    // The member "gone" has no card and adds nothing. c1 contributes both its addresses.
    EXPECT_EQ(addressbook::ListContacts(result.book, result.book.lists[1]),
              (std::vector<Contact>{{"John Smith", "john@example.org"},
                                    {"John Smith", "js@example.net"},
                                    {"王小明", "wang@example.cn"}}));
    ExpectUnchanged(path, before);
}

TEST(ThunderbirdBook, RefusesWhatIsNoAddressBook) {
    testsupport::TempDir dir;
    // A missing file gives CannotOpen.
    EXPECT_EQ(addressbook::ReadThunderbirdBook((dir / "missing.sqlite").string()).status,
              addressbook::ThunderbirdReadStatus::CannotOpen);
    // A text file that is no SQLite database is refused at open, just like a missing file.
    testsupport::WriteFile(dir / "text.sqlite", "this is not a database at all, only text");
    EXPECT_EQ(addressbook::ReadThunderbirdBook((dir / "text.sqlite").string()).status,
              addressbook::ThunderbirdReadStatus::CannotOpen);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "other.sqlite").c_str(), &db), SQLITE_OK);
    // A real database that holds only an unrelated table gives NotAnAddressBook instead.
    Exec(db, "CREATE TABLE t (x)");
    sqlite3_close(db);
    EXPECT_EQ(addressbook::ReadThunderbirdBook((dir / "other.sqlite").string()).status,
              addressbook::ThunderbirdReadStatus::NotAnAddressBook);
    // A book of collected addresses from an old version has no list tables.
    ASSERT_EQ(sqlite3_open((dir / "history.sqlite").c_str(), &db), SQLITE_OK);
    // A cards table plus properties, with neither lists nor list_cards, is still accepted as a
    // book.
    Exec(db,
         "CREATE TABLE cards (uid TEXT PRIMARY KEY, localId INTEGER);"
         "CREATE TABLE properties (card TEXT, name TEXT, value TEXT);"
         "INSERT INTO cards VALUES ('h1', 1);"
         "INSERT INTO properties VALUES ('h1', 'PrimaryEmail', 'seen@example.org');");
    sqlite3_close(db);
    const auto history = addressbook::ReadThunderbirdBook((dir / "history.sqlite").string());
    ASSERT_EQ(history.status, addressbook::ThunderbirdReadStatus::Ok);
    // With no name property, the address also serves as the name.
    EXPECT_EQ(addressbook::BookContacts(history.book),
              (std::vector<Contact>{{"seen@example.org", "seen@example.org"}}));
}

// Another process (Debian's Python) that opens the book, starts a write transaction, writes a
// card and holds the lock until its standard input closes.
class LockHolder {
  public:
    // The child reads from toChild[0] as its stdin and writes to fromChild[1] as its stdout, and
    // it closes the two parent ends. The parent then closes the child ends, so each side sees end
    // of file once the other side lets go. If a pipe fails, all fields stay -1.
    LockHolder(const std::string& python, const fs::path& path, const std::string& journalMode) {
        int toChild[2];
        int fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
        posix_spawn_file_actions_addclose(&actions, toChild[1]);
        posix_spawn_file_actions_addclose(&actions, fromChild[0]);
        // In DELETE mode, BEGIN EXCLUSIVE keeps other connections from reading at all. In WAL
        // mode, BEGIN IMMEDIATE takes the write lock while readers still see the last commit. The
        // inserted card is never committed: once stdin ends, the script rolls it back.
        const std::string script =
            "import sqlite3, sys\n"
            "db = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
            "db.execute('PRAGMA journal_mode=' + sys.argv[2])\n"
            "db.execute('BEGIN EXCLUSIVE' if sys.argv[2] == 'DELETE' else 'BEGIN IMMEDIATE')\n"
            "db.execute(\"INSERT INTO properties VALUES ('late', 'PrimaryEmail', "
            "'late@example.org')\")\n"
            "print('locked', flush=True)\n"
            "sys.stdin.read()\n"
            "db.execute('ROLLBACK')\n";
        // With -c, sys.argv[1] is the book path and sys.argv[2] is the journal mode.
        std::vector<std::string> args = {python, "-c", script, path.string(), journalMode};
        // posix_spawn needs non-const char pointers into strings that stay alive in args until it
        // returns.
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, python.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(toChild[0]);
        close(fromChild[1]);
        input_ = toChild[1];
        output_ = fromChild[0];
    }
    // The input is closed before waiting. That ends the child's stdin read, so it rolls back and
    // exits; otherwise waitpid would never return.
    ~LockHolder() {
        if (input_ >= 0)
            close(input_);
        if (output_ >= 0)
            close(output_);
        if (pid_ > 0) {
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    // Blocks until the child says it holds the lock (or ends).
    std::string WaitUntilLocked() {
        std::string said;
        char c;
        // Reads one byte at a time up to the first newline. If the child ends or the pipe closes
        // first, it returns whatever was read.
        while (said.find('\n') == std::string::npos && read(output_, &c, 1) == 1)
            said += c;
        return said;
    }

  private:
    // pid_ is the child's id, input_ is the write end of its stdin and output_ is the read end of
    // its stdout. -1 means there is none.
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
};

// The result code of a plain read-only query that does not wait for locks.
int PlainReadCode(const fs::path& path) {
    sqlite3* db = nullptr;
    // No busy timeout is set, so a lock held elsewhere gives SQLITE_BUSY at once.
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    // Returns the failing prepare code, or else the code of the first step: SQLITE_ROW when the
    // count could be read.
    int code = sqlite3_prepare_v2(db, "SELECT count(*) FROM properties", -1, &statement, nullptr);
    if (code == SQLITE_OK)
        code = sqlite3_step(statement);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return code;
}

TEST(ThunderbirdBook, ReadsWhileAnotherProcessHoldsTheWriteLock) {
    ORVO_REQUIRE_PROGRAM(python, "/usr/bin/python3");
    // Each journal mode gets a fresh folder, because the lock holder switches the book file to
    // that mode.
    for (const char* journalMode : {"DELETE", "WAL"}) {
        SCOPED_TRACE(journalMode);
        testsupport::TempDir dir;
        const fs::path path = dir / "abook.sqlite";
        MakeFullBook(path);
        LockHolder holder(python, path, journalMode);
        // The read starts only after the child has printed its line, so the lock is certain to be
        // held.
        ASSERT_EQ(holder.WaitUntilLocked(), "locked\n");
        const FileState before = StateOf(path);
        // With a rollback journal the lock shuts out ordinary readers.
        EXPECT_EQ(PlainReadCode(path),
                  std::string(journalMode) == "DELETE" ? SQLITE_BUSY : SQLITE_ROW);

        // Must succeed in both modes, including DELETE, where the plain read above got
        // SQLITE_BUSY.
        const auto result = addressbook::ReadThunderbirdBook(path.string());
        ASSERT_EQ(result.status, addressbook::ThunderbirdReadStatus::Ok);
        // The uncommitted card is not seen; everything committed is.
        EXPECT_EQ(addressbook::BookContacts(result.book), kBookContacts);
        EXPECT_EQ(result.book.lists.size(), 2u);
        // Only the bytes are compared here. The writer's own journal or WAL file exists, so
        // ExpectUnchanged's journal check cannot apply.
        EXPECT_EQ(testsupport::ReadFile(path), before.bytes);
    }
}

TEST(ThunderbirdProfiles, FindsTheBooksOfEveryProfileInEveryHome) {
    testsupport::TempDir home;
    const fs::path tb = home / ".thunderbird";
    const fs::path outside = home / "elsewhere" / "old.profile";
    // Profile1 is absolute and lies outside the Thunderbird folder. Profile0 uses CRLF lines.
    // Profile2 reaches the same folder as Profile0 through ./ and appears only once in the result.
    // The Install and General sections are not profiles.
    testsupport::WriteFile(
        tb / "profiles.ini",
        "[Install4F96D1932A9F858E]\nDefault=abc.default-release\nLocked=1\n\n"
        "[Profile1]\nName=old\nIsRelative=0\nPath=" +
            outside.string() +
            "\n\n[Profile0]\r\nName=default-release\r\nIsRelative=1\r\n"
            "Path=abc.default-release\r\nDefault=1\r\n\n"
            "[Profile2]\nName=again\nIsRelative=1\nPath=./abc.default-release\n\n"
            "[General]\nStartWithLastProfile=1\n");
    const fs::path profile = tb / "abc.default-release";
    // Only abook.sqlite, history.sqlite, abook-2.sqlite and abook-10.sqlite are expected as books.
    // abook-x.sqlite and the -wal file are left out.
    for (const char* file : {"abook-10.sqlite", "history.sqlite", "abook-2.sqlite", "abook.sqlite",
                             "abook-x.sqlite", "abook-2.sqlite-wal"})
        testsupport::WriteFile(profile / file, "");
    testsupport::WriteFile(
        profile / "prefs.js",
        "user_pref(\"ldap_2.servers.Friends.description\", \"Friends \\\"close\\\"\");\n"
        "user_pref(\"ldap_2.servers.Friends.filename\", \"abook-2.sqlite\");\n"
        "user_pref(\"ldap_2.servers.pab.description\", \"chrome://messenger/locale/x\");\n"
        "user_pref(\"ldap_2.servers.pab.filename\", \"abook.sqlite\");\n");
    testsupport::WriteFile(outside / "abook.sqlite", "");
    const fs::path snap = home / "snap/thunderbird/common/.thunderbird";
    // The snap and flatpak profiles.ini files have no IsRelative line, yet each Path is resolved
    // inside its own .thunderbird folder.
    testsupport::WriteFile(snap / "profiles.ini", "[Profile0]\nName=snap\nPath=s.default\n");
    testsupport::WriteFile(snap / "s.default" / "abook.sqlite", "");
    const fs::path flatpak = home / ".var/app/org.mozilla.Thunderbird/.thunderbird";
    testsupport::WriteFile(flatpak / "profiles.ini", "[Profile0]\nName=flat\nPath=f.default\n");
    testsupport::WriteFile(flatpak / "f.default" / "history.sqlite", "");

    std::vector<std::pair<std::string, std::string>> found;
    for (const auto& book : addressbook::FindThunderbirdBooks(home.str()))
        found.emplace_back(book.label, fs::relative(book.path, home.path()).string());
    // Order: Profile1 before Profile0, as in the file. Within a profile, abook.sqlite, then
    // history.sqlite, then abook-2 before abook-10. Then the snap home, then the flatpak home.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"old / 个人通讯录", "elsewhere/old.profile/abook.sqlite"},
        {"default-release / 个人通讯录", ".thunderbird/abc.default-release/abook.sqlite"},
        {"default-release / 收集的地址", ".thunderbird/abc.default-release/history.sqlite"},
        {"default-release / Friends \"close\"", ".thunderbird/abc.default-release/abook-2.sqlite"},
        {"default-release / abook-10.sqlite", ".thunderbird/abc.default-release/abook-10.sqlite"},
        {"snap / 个人通讯录", "snap/thunderbird/common/.thunderbird/s.default/abook.sqlite"},
        {"flat / 收集的地址",
         ".var/app/org.mozilla.Thunderbird/.thunderbird/f.default/history.sqlite"},
    };
    EXPECT_EQ(found, expected);
    // A home with no Thunderbird folders gives an empty result.
    EXPECT_TRUE(addressbook::FindThunderbirdBooks((home / "nothing").string()).empty());
}

}  // namespace

namespace {

TEST(ThunderbirdProfiles, ReadsTheBooksOfTheSnapProfileSkippingBrokenOnes) {
    testsupport::TempDir home;
    const fs::path snap = home / "snap/thunderbird/common/.thunderbird";
    testsupport::WriteFile(snap / "profiles.ini", "[Profile0]\nName=snap\nPath=s.default\n");
    MakeFullBook(snap / "s.default" / "abook.sqlite");
    // The history book holds plain text, so it cannot be opened and must be dropped without losing
    // the good book.
    testsupport::WriteFile(snap / "s.default" / "history.sqlite", "broken");
    const auto books = addressbook::ReadThunderbirdBooks(home.str());
    ASSERT_EQ(books.size(), 1u);
    EXPECT_EQ(books[0].label, "snap / 个人通讯录");
    EXPECT_EQ(addressbook::BookContacts(books[0]), kBookContacts);
}

}  // namespace
