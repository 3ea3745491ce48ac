// Deleting local entries into the desktop's trash, on real folders with a private
// XDG_DATA_HOME, and the confirmation that names what is deleted.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "commands/delete_command.h"
#include "commands/desktop_trash.h"
#include "tests/support/scripted_message_box.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// XDG_DATA_HOME pointed at a private folder for the test's lifetime.
class PrivateDataHome {
  public:
    // Keeps the earlier value so the destructor can put it back after the test.
    explicit PrivateDataHome(const fs::path& folder) {
        if (const char* old = getenv("XDG_DATA_HOME"))
            old_ = old;
        setenv("XDG_DATA_HOME", folder.c_str(), 1);
    }
    ~PrivateDataHome() {
        // A variable that was absent before the test is removed again, not left pointing at the
        // deleted temporary folder.
        if (old_.empty())
            unsetenv("XDG_DATA_HOME");
        else
            setenv("XDG_DATA_HOME", old_.c_str(), 1);
    }

  private:
    std::string old_;
};

// Checks that the whole info file has exactly three lines: the group line, Path, and a
// DeletionDate of the form YYYY-MM-DDThh:mm:ss. It then returns the Path value.
std::string InfoPathLine(const fs::path& infoFile) {
    const std::string info = testsupport::ReadFile(infoFile);
    std::smatch match;
    EXPECT_TRUE(
        std::regex_search(info, match,
                          std::regex("^\\[Trash Info\\]\nPath=([^\n]*)\nDeletionDate="
                                     "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\n$")))
        << info;
    // When the search fails, the match is empty, and an empty string is returned after the failure
    // has been recorded.
    return match.size() > 1 ? match[1].str() : std::string();
}

TEST(DeleteCommand, MovesToTheTrashOnlyAfterTheUserConfirmed) {
    testsupport::TempDir place;
    PrivateDataHome dataHome(place.path() / "data");
    testsupport::WriteFile(place.path() / "folder" / "inner.txt", "x");
    testsupport::WriteFile(place.path() / "报告 1.txt", "y");
    const std::vector<std::string> paths = {(place.path() / "folder").string(),
                                            (place.path() / "报告 1.txt").string()};
    testsupport::ScriptedMessageBoxes boxes;
    // Only the first box gets the scripted cancel; nothing on disk may change before the user
    // agrees.
    boxes.Answer(platform::IDCANCEL);
    EXPECT_EQ(commands::DeleteCommand().Delete(paths), commands::Outcome::Cancelled);
    EXPECT_TRUE(fs::exists(place.path() / "folder" / "inner.txt"));
    EXPECT_TRUE(fs::exists(place.path() / "报告 1.txt"));
    EXPECT_FALSE(fs::exists(place.path() / "data" / "Trash" / "files" / "folder"));

    // With no answer scripted for the second box, the test expects this Delete to go ahead and
    // move both entries.
    EXPECT_EQ(commands::DeleteCommand().Delete(paths), commands::Outcome::Started);
    EXPECT_FALSE(fs::exists(place.path() / "folder"));
    EXPECT_FALSE(fs::exists(place.path() / "报告 1.txt"));
    const fs::path trash = place.path() / "data" / "Trash";
    EXPECT_EQ(testsupport::ReadFile(trash / "files" / "folder" / "inner.txt"), "x");
    EXPECT_EQ(testsupport::ReadFile(trash / "files" / "报告 1.txt"), "y");
    EXPECT_EQ(InfoPathLine(trash / "info" / "folder.trashinfo"),
              commands::TrashInfoPathText(paths[0]));
    // In the Path line the space becomes %20, and each byte of the non-ASCII name is
    // percent-encoded after the encoded folder.
    EXPECT_EQ(InfoPathLine(trash / "info" / "报告 1.txt.trashinfo"),
              commands::TrashInfoPathText(place.str()) + "/%E6%8A%A5%E5%91%8A%201.txt");

    const auto shown = boxes.shown();
    ASSERT_EQ(shown.size(), 2u);
    for (const auto& box : shown) {
        EXPECT_EQ(box.text, commands::DeleteQuestion({"folder", "报告 1.txt"},
                                                     commands::DeletionKind::ToTrash));
        // The low four bits hold the button set, OK and Cancel. DEFBUTTON2 makes Cancel the
        // default, so pressing Enter does not delete.
        EXPECT_EQ(box.flags & 0xFu, platform::MB_OKCANCEL);
        EXPECT_TRUE(box.flags & platform::MB_DEFBUTTON2);
    }
    // An empty list is refused without asking: the box count stays at the two boxes from before.
    EXPECT_EQ(commands::DeleteCommand().Delete({}), commands::Outcome::Refused);
    EXPECT_EQ(boxes.texts().size(), 2u);
}

// The same name is trashed three times; the trashed name gains ".2", then ".3", after the whole
// name.
TEST(DesktopTrash, ATakenNameGetsANumberAndNothingInTheTrashIsReplaced) {
    testsupport::TempDir place;
    PrivateDataHome dataHome(place.path() / "data");
    const commands::DesktopTrash trash;
    std::vector<std::string> trashedAs;
    for (const char* content : {"first", "second", "third"}) {
        const fs::path file = testsupport::WriteFile(place.path() / "same.txt", content);
        const commands::TrashOutcome outcome = trash.MoveToTrash(file.string());
        ASSERT_EQ(outcome.result, commands::TrashResult::Moved) << outcome.error;
        trashedAs.push_back(outcome.trashedAs);
    }
    const fs::path files = place.path() / "data" / "Trash" / "files";
    EXPECT_EQ(trashedAs, (std::vector<std::string>{(files / "same.txt").string(),
                                                   (files / "same.txt.2").string(),
                                                   (files / "same.txt.3").string()}));
    EXPECT_EQ(testsupport::ReadFile(files / "same.txt"), "first");
    EXPECT_EQ(testsupport::ReadFile(files / "same.txt.3"), "third");
    // The info file is named after the name used in the trash, so each copy keeps its own record.
    EXPECT_TRUE(fs::exists(place.path() / "data" / "Trash" / "info" / "same.txt.3.trashinfo"));
}

TEST(DesktopTrash, WhatCannotBeMovedStaysAndIsNamed) {
    testsupport::TempDir place;
    PrivateDataHome dataHome(place.path() / "data");
    testsupport::WriteFile(place.path() / "kept.txt", "k");
    const std::string missing = (place.path() / "missing.txt").string();
    const commands::TrashOutcome outcome = commands::DesktopTrash().MoveToTrash(missing);
    EXPECT_EQ(outcome.result, commands::TrashResult::Failed);
    // The error is the errno of the failed move, and no info file may be left without its file.
    EXPECT_EQ(outcome.error, ENOENT);
    EXPECT_FALSE(fs::exists(place.path() / "data" / "Trash" / "info" / "missing.txt.trashinfo"));

    testsupport::ScriptedMessageBoxes boxes;
    // One missing entry does not stop the others. The test expects two boxes: the confirmation
    // first, then one failure box.
    EXPECT_EQ(commands::DeleteCommand().Delete({missing, (place.path() / "kept.txt").string()}),
              commands::Outcome::Started);
    const auto texts = boxes.texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1], std::string(commands::kTrashFailedText) + "\n" + missing);
    EXPECT_TRUE(fs::exists(place.path() / "data" / "Trash" / "files" / "kept.txt"));
}

TEST(DesktopTrash, EntriesOfAnotherFileSystemGoToItsTopFolderTrash) {
    testsupport::TempDir place;
    PrivateDataHome dataHome(place.path() / "data");
    const fs::path mount = place.path() / "other";
    // Entries on another file system cannot be renamed into the home trash, so this needs a real
    // second mount. Without root the test is skipped.
    testsupport::ScopedTmpfs tmpfs(mount, "size=1m");
    if (!tmpfs.mounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    const std::string uid = std::to_string(getuid());
    const commands::DesktopTrash trash;

    // Without a shared ".Trash": the user's own ".Trash-<uid>", the path relative to the top.
    testsupport::WriteFile(mount / "sub" / "a b.txt", "a");
    auto outcome = trash.MoveToTrash((mount / "sub" / "a b.txt").string());
    ASSERT_EQ(outcome.result, commands::TrashResult::Moved) << outcome.error;
    const fs::path own = mount / (".Trash-" + uid);
    EXPECT_EQ(outcome.trashedAs, (own / "files" / "a b.txt").string());
    EXPECT_EQ(InfoPathLine(own / "info" / "a b.txt.trashinfo"), "sub/a%20b.txt");
    // Masking with perms::all and comparing with owner_all requires exactly 0700 on the user's own
    // trash folder.
    EXPECT_EQ(fs::status(own).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_FALSE(fs::exists(place.path() / "data" / "Trash" / "files" / "a b.txt"));

    // A shared ".Trash" with the sticky bit: "<top>/.Trash/<uid>".
    fs::create_directory(mount / ".Trash");
    // Mode 01777 adds the sticky bit, which makes a shared .Trash usable; the entry then goes into
    // a subfolder named after the uid.
    ASSERT_EQ(chmod((mount / ".Trash").c_str(), 01777), 0);
    testsupport::WriteFile(mount / "b.txt", "b");
    outcome = trash.MoveToTrash((mount / "b.txt").string());
    ASSERT_EQ(outcome.result, commands::TrashResult::Moved) << outcome.error;
    EXPECT_EQ(outcome.trashedAs, (mount / ".Trash" / uid / "files" / "b.txt").string());
    EXPECT_EQ(InfoPathLine(mount / ".Trash" / uid / "info" / "b.txt.trashinfo"), "b.txt");

    // A ".Trash" without the sticky bit is not trusted.
    fs::remove_all(mount / ".Trash");
    fs::create_directory(mount / ".Trash");
    // The same folder with 0777 lacks the sticky bit, so the entry falls back to the user's own
    // .Trash-<uid>.
    ASSERT_EQ(chmod((mount / ".Trash").c_str(), 0777), 0);
    testsupport::WriteFile(mount / "c.txt", "c");
    outcome = trash.MoveToTrash((mount / "c.txt").string());
    ASSERT_EQ(outcome.result, commands::TrashResult::Moved);
    EXPECT_EQ(outcome.trashedAs, (own / "files" / "c.txt").string());
}

TEST(DeleteQuestion, NamesTheEntriesAndWhereTheyGo) {
    using commands::DeletionKind;
    // One name is shown quoted on its own. Two or more get a count line and one name per line.
    // With seven names only the first five are listed, then an ellipsis line. The last line
    // depends on the kind.
    const struct {
        std::vector<std::string> names;
        DeletionKind kind;
        const char* text;
    } cases[] = {
        {{"报告.doc"},
         DeletionKind::ToTrash,
         "确定要删除？\n\n“报告.doc”\n\n删除的项目将移到回收站，可以从回收站恢复。"},
        {{"a", "b"},
         DeletionKind::PermanentOnServer,
         "确定要删除？\n\n共 2 项：\na\nb\n\n将从FTP服务器上永久删除，无法恢复。"},
        {{"1", "2", "3", "4", "5", "6", "7"},
         DeletionKind::PermanentOnShare,
         "确定要删除？\n\n共 7 项：\n1\n2\n3\n4\n5\n……\n\n将从共享目录中永久删除，无法恢复。"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(commands::DeleteQuestion(c.names, c.kind), c.text);

    testsupport::ScriptedMessageBoxes boxes;
    // An empty list is answered with false and no box is shown.
    EXPECT_FALSE(commands::ConfirmDeletion({}, DeletionKind::ToTrash));
    EXPECT_TRUE(boxes.texts().empty());
    // The scripted cancel covers only the next box, so the first call returns false and the
    // second, unscripted, returns true.
    boxes.Answer(platform::IDCANCEL);
    EXPECT_FALSE(commands::ConfirmDeletion({"x"}, DeletionKind::PermanentOnShare));
    EXPECT_TRUE(commands::ConfirmDeletion({"x"}, DeletionKind::PermanentOnShare));
}

}  // namespace
