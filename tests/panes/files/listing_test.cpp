// The folder list on real folders: which rows appear in which order, their texts, header
// sorting, keys, renaming and deleting.
#include <fcntl.h>
#include <sys/stat.h>

#include <QHeaderView>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <filesystem>
#include <map>

#include "commands/delete_confirmation.h"

#include "panes/files/app_context.h"
#include "panes/files/dir_list_ctrl.h"
#include "panes/files/dir_list_rules.h"
#include "tests/app/app_test_support.h"
#include "tests/app/scripted_collaborators.h"

namespace apptest {
namespace {

namespace fs = std::filesystem;
using panes::CDirListCtrl;

// Sets both the access and modification time to the given local minute. AT_FDCWD resolves a
// relative path against the working folder, and flag 0 follows symbolic links. The ASSERT ends
// only this helper, not the calling test.
void SetModified(const fs::path& path, int year, int month, int day, int hour, int minute) {
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_isdst = -1;
    const timespec times[2] = {{std::mktime(&parts), 0}, {std::mktime(&parts), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Row names in model order, the order the list shows them.
std::vector<std::string> Names(const CDirListCtrl& list) {
    std::vector<std::string> names;
    for (int row = 0; row < list.listModel()->rowCountValue(); ++row)
        names.push_back(list.listModel()->row(row).name);
    return names;
}

// Returns the given column's text for the row named `name`. If there is no such row, it records a
// non-fatal failure and returns an empty string, so the caller's comparison fails as well.
std::string Cell(const CDirListCtrl& list, const std::string& name, int column) {
    for (int row = 0; row < list.listModel()->rowCountValue(); ++row) {
        if (list.listModel()->row(row).name == name)
            return list.listModel()->row(row).text[column].toStdString();
    }
    ADD_FAILURE() << "no row " << name;
    return {};
}

// The names of the files as the folder is read, without hidden ones.
std::vector<std::string> FilesInReadOrder(const fs::path& folder, bool onlyEncrypted) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // A leading dot marks a hidden entry. The check reads name[0], which assumes a non-empty
        // filename, true for entries from directory_iterator.
        if (entry.is_directory() || name[0] == '.')
            continue;
        if (onlyEncrypted && !panes::EndsWithP7m(name))
            continue;
        names.push_back(name);
    }
    return names;
}

// The click lands in the middle of the column's section: its viewport position plus half its
// width, at half the header's height.
void ClickHeader(CDirListCtrl& list, int column) {
    QHeaderView* header = list.header();
    const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
}

// The fixture makes three visible folders and a hidden one. Its files have sizes on the kilobyte
// boundaries 0, 1, 1024, 1025 and 2048, and one of them is a hidden .p7m. Only the visible files
// get fixed times; the folders keep the time of their creation, which is later than any file's.
class ListingTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        folder_ = Work() / "listing";
        fs::create_directories(folder_ / "beta");
        fs::create_directories(folder_ / "Alpha");
        fs::create_directories(folder_ / "gamma");
        fs::create_directories(folder_ / ".cache");
        const std::map<std::string, std::size_t> sizes = {
            {"c.txt", 0},    {"a.p7m", 1},       {"b.P7M", 1024},   {"d.bin", 1025},
            {"e.bin", 2048}, {".hidden.p7m", 5}, {"report.doc", 10}};
        // Each file is filled with `size` copies of 'x', so its size matches the map exactly.
        for (const auto& [name, size] : sizes)
            testsupport::WriteFile(folder_ / name, std::string(size, 'x'));
        SetModified(folder_ / "a.p7m", 2009, 3, 7, 9, 5);
        SetModified(folder_ / "b.P7M", 2009, 3, 7, 10, 30);
        SetModified(folder_ / "c.txt", 2011, 6, 1, 12, 0);
        SetModified(folder_ / "d.bin", 2001, 1, 2, 3, 4);
        SetModified(folder_ / "e.bin", 2015, 11, 20, 8, 9);
        SetModified(folder_ / "report.doc", 2005, 5, 5, 5, 55);
    }
    fs::path folder_;
};

// Each filter setting uses a new list. A showing must notify exactly once and store the folder
// with a trailing slash. Folders stay listed even with onlyEncrypted. The expected files are
// sorted by QString without case, so "b.P7M" falls between "a.p7m" and "c.txt"; ".hidden.p7m"
// never appears.
TEST_F(ListingTest, RowsFoldersFirstThenFilesByNameWithoutHiddenEntries) {
    for (bool onlyEncrypted : {false, true}) {
        CDirListCtrl list(panes::kRoleLeft);
        list.SetOnlyEncrypted(onlyEncrypted);
        int notified = 0;
        list.onFolderChanged = [&] { ++notified; };
        list.ShowFolder(folder_.string());
        EXPECT_EQ(notified, 1);
        EXPECT_EQ(list.CurrentFolder(), folder_.string() + "/");
        std::vector<std::string> expected = {"Alpha", "beta", "gamma"};
        std::vector<std::string> files = FilesInReadOrder(folder_, onlyEncrypted);
        std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
            return QString::fromStdString(a).compare(QString::fromStdString(b),
                                                     Qt::CaseInsensitive) < 0;
        });
        expected.insert(expected.end(), files.begin(), files.end());
        EXPECT_EQ(Names(list), expected) << "filter " << onlyEncrypted;
    }
}

// report.doc has 10 bytes and still reads "1 KB" under the any-non-zero rule. d.bin at 1025 bytes
// also gives 1 KB. The times are the ones SetModified set, shown in local time.
TEST_F(ListingTest, SizeAndTimeTexts) {
    CDirListCtrl list(panes::kRoleLeft);
    list.ShowFolder(folder_.string());
    const struct {
        const char* name;
        const char* size;
        const char* time;
    } cases[] = {{"c.txt", "0 KB", "2011-6-1 12:00"},  {"a.p7m", "1 KB", "2009-3-7 9:05"},
                 {"b.P7M", "1 KB", "2009-3-7 10:30"},  {"d.bin", "1 KB", "2001-1-2 3:04"},
                 {"e.bin", "2 KB", "2015-11-20 8:09"}, {"report.doc", "1 KB", "2005-5-5 5:55"}};
    for (const auto& c : cases) {
        EXPECT_EQ(Cell(list, c.name, panes::kColumnSize), c.size) << c.name;
        EXPECT_EQ(Cell(list, c.name, panes::kColumnTime), c.time) << c.name;
    }
    // Folders have no size but a time.
    EXPECT_EQ(Cell(list, "beta", panes::kColumnSize), "");
    EXPECT_FALSE(Cell(list, "beta", panes::kColumnTime).empty());
    EXPECT_FALSE(Cell(list, "beta", panes::kColumnType).empty());
}

// A folder that cannot be read still counts as a change of folder: the list is emptied and the
// callback fires once.
TEST_F(ListingTest, UnreadableFolderGivesNoRowsButStillNotifies) {
    CDirListCtrl list(panes::kRoleLeft);
    int notified = 0;
    list.onFolderChanged = [&] { ++notified; };
    list.ShowFolder((Work() / "does-not-exist").string());
    EXPECT_EQ(list.listModel()->rowCountValue(), 0);
    EXPECT_EQ(notified, 1);
}

// Sorting is checked by clicking the header sections as a user would. The list needs a size and
// must be shown so the sections have positions to click.
TEST_F(ListingTest, HeaderClicksSortWithArrows) {
    CDirListCtrl list(panes::kRoleLeft);
    list.SetShowArrows(true);
    list.resize(600, 400);
    list.show();
    list.ShowFolder(folder_.string());
    auto sizes = [&] {
        std::vector<std::string> texts;
        for (int row = 0; row < list.listModel()->rowCountValue(); ++row)
            texts.push_back(list.listModel()->row(row).text[panes::kColumnSize].toStdString());
        return texts;
    };
    // The header's own sort indicator must sit on the column in the list's current direction, and
    // the header data must carry no decoration icon.
    auto arrowOn = [&](int column) {
        // The style's indicator, drawn after the text; never a picture before it.
        return list.header()->isSortIndicatorShown() &&
               list.header()->sortIndicatorSection() == column &&
               list.header()->sortIndicatorOrder() ==
                   (list.Ascending() ? Qt::AscendingOrder : Qt::DescendingOrder) &&
               list.model()->headerData(column, Qt::Horizontal, Qt::DecorationRole).isNull();
    };
    const std::vector<std::string> folders = {"Alpha", "beta", "gamma"};
    auto foldersFirst = [&] {
        const std::vector<std::string> names = Names(list);
        return std::vector<std::string>(names.begin(), names.begin() + 3);
    };
    // The first listing: by name, ascending, folders first.
    EXPECT_EQ(list.SortColumn(), panes::kColumnName);
    EXPECT_TRUE(arrowOn(panes::kColumnName));
    EXPECT_EQ(Names(list), (std::vector<std::string>{"Alpha", "beta", "gamma", "a.p7m", "b.P7M",
                                                     "c.txt", "d.bin", "e.bin", "report.doc"}));
    // Size: ascending, then descending; the folders stay first either way.
    ClickHeader(list, panes::kColumnSize);
    EXPECT_TRUE(list.Ascending());
    std::vector<std::string> ascending = sizes();
    EXPECT_EQ(ascending.back(), "2 KB");
    // begin() + 3 skips the three folders, whose size text is empty. atoi stops at the first
    // comma, which is harmless while every size here is below 1,000 KB.
    EXPECT_TRUE(std::is_sorted(ascending.begin() + 3, ascending.end(),
                               [](const std::string& a, const std::string& b) {
                                   return std::atoi(a.c_str()) < std::atoi(b.c_str());
                               }));
    EXPECT_EQ(foldersFirst(), folders);
    EXPECT_TRUE(arrowOn(panes::kColumnSize));
    ClickHeader(list, panes::kColumnSize);
    EXPECT_FALSE(list.Ascending());
    // Descending puts the largest file, 2 KB, at index 3, just after the three folders.
    EXPECT_EQ(sizes()[3], "2 KB");
    EXPECT_EQ(foldersFirst(), folders);
    EXPECT_TRUE(arrowOn(panes::kColumnSize));
    // Another column: ascending, the arrow moves.
    ClickHeader(list, panes::kColumnName);
    EXPECT_TRUE(list.Ascending());
    EXPECT_EQ(Names(list), (std::vector<std::string>{"Alpha", "beta", "gamma", "a.p7m", "b.P7M",
                                                     "c.txt", "d.bin", "e.bin", "report.doc"}));
    EXPECT_TRUE(arrowOn(panes::kColumnName));
    ClickHeader(list, panes::kColumnName);
    // A second click on the same column reverses the folders as well as the files, while the
    // folders stay first.
    EXPECT_EQ(Names(list), (std::vector<std::string>{"gamma", "beta", "Alpha", "report.doc",
                                                     "e.bin", "d.bin", "c.txt", "b.P7M", "a.p7m"}));
    // By type in both directions (the folders' type is equal, they keep their order).
    ClickHeader(list, panes::kColumnType);
    // All folders share one type, so a stable sort keeps them in the reversed order left by the
    // previous name sort, in both directions.
    EXPECT_EQ(foldersFirst(), (std::vector<std::string>{"gamma", "beta", "Alpha"}));
    ClickHeader(list, panes::kColumnType);
    EXPECT_FALSE(list.Ascending());
    EXPECT_EQ(foldersFirst(), (std::vector<std::string>{"gamma", "beta", "Alpha"}));
    // The first click on the time header puts the newest rows first.
    ClickHeader(list, panes::kColumnTime);
    // The time comparison ranks a later time as smaller, so "ascending" by time means newest
    // first.
    EXPECT_TRUE(list.Ascending());
    const std::vector<std::string> byTime = Names(list);
    // The six visible files are the last six rows. Ordered by their set times they are 2015, 2011,
    // 2009 10:30, 2009 9:05, 2005 and 2001.
    const std::vector<std::string> filesByTime(byTime.end() - 6, byTime.end());
    // The folders were made now, so they come first; then the files from newest to oldest.
    EXPECT_EQ(filesByTime, (std::vector<std::string>{"e.bin", "c.txt", "b.P7M", "a.p7m",
                                                     "report.doc", "d.bin"}));
    // A new listing keeps the order chosen.
    list.ShowFolder(folder_.string());
    EXPECT_EQ(list.SortColumn(), panes::kColumnTime);
    const std::vector<std::string> again = Names(list);
    EXPECT_EQ(std::vector<std::string>(again.end() - 6, again.end()), filesByTime);
}

TEST_F(ListingTest, KeysGoUpOpenFoldersAndSelectAll) {
    // LeftPath is cleared so the later check proves that opening the folder wrote it.
    panes::TheAppContext().LeftPath.clear();
    CDirListCtrl list(panes::kRoleLeft);
    list.resize(600, 400);
    list.show();
    list.ShowFolder(folder_.string());
    list.SelectNames({"beta"});
    // Return opens the selected folder, Backspace goes to the parent, Ctrl+A selects every row and
    // F5 reads the folder again.
    QTest::keyClick(&list, Qt::Key_Return);
    EXPECT_EQ(list.CurrentFolder(), (folder_ / "beta").string() + "/");
    EXPECT_EQ(panes::TheAppContext().LeftPath, (folder_ / "beta").string() + "/");
    QTest::keyClick(&list, Qt::Key_Backspace);
    EXPECT_EQ(list.CurrentFolder(), folder_.string() + "/");
    QTest::keyClick(&list, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(list.SelectedRows().size(),
              static_cast<std::size_t>(list.listModel()->rowCountValue()));
    // F5 lists again: a new file appears.
    testsupport::WriteFile(folder_ / "new.txt", "n");
    QTest::keyClick(&list, Qt::Key_F5);
    EXPECT_EQ(Cell(list, "new.txt", panes::kColumnSize), "1 KB");
    // Up stops at the root.
    list.ShowFolder("/");
    QTest::keyClick(&list, Qt::Key_Backspace);
    EXPECT_EQ(list.CurrentFolder(), "/");
    // Keys to a list that is not shown are dropped.
    list.hide();
    list.ShowFolder(folder_.string());
    list.SelectNames({"beta"});
    QTest::keyClick(&list, Qt::Key_Return);
    EXPECT_EQ(list.CurrentFolder(), folder_.string() + "/");
}

// A typed name without an extension takes the old file's extension, and a typed extension wins.
// Refused names leave every file as it was and raise exactly one message box; an accepted rename
// raises none and selects the new path.
TEST_F(ListingTest, RenameRuleOnRealFiles) {
    const struct {
        const char* oldName;
        const char* typed;
        const char* result;  // nullptr: refused, nothing renamed
    } cases[] = {
        {"report.doc", "final", "final.doc"},  {"report.doc", "final.txt", "final.txt"},
        {"beta", "renamed", "renamed"},    // a folder gets no extension
        {"report.doc", "c.txt", nullptr},  // an existing name is never replaced
        {"report.doc", "../escaped", nullptr},
    };
    for (const auto& c : cases) {
        // A fresh temporary folder for each case keeps one rename from changing the next case's
        // files.
        testsupport::TempDir place;
        fs::create_directories(place.path() / "beta");
        testsupport::WriteFile(place.path() / "report.doc", "report");
        testsupport::WriteFile(place.path() / "c.txt", "keep me");
        const auto before = boxes_->texts().size();
        ScriptedNamePrompt prompt;
        // The prompt is offered the old name as the current text.
        prompt.answer = [&](const std::string& current) {
            EXPECT_EQ(current, c.oldName);
            return std::optional<std::string>(c.typed);
        };
        CDirListCtrl list(panes::kRoleLeft);
        list.SetNamePrompt(&prompt);
        list.ShowFolder(place.str());
        list.SelectNames({c.oldName});
        list.RenameSelected();
        if (c.result != nullptr) {
            EXPECT_FALSE(fs::exists(place.path() / c.oldName)) << c.typed;
            EXPECT_TRUE(fs::exists(place.path() / c.result)) << c.typed;
            EXPECT_EQ(list.SelectedPaths(), std::vector<std::string>{place.str() + "/" + c.result});
            EXPECT_EQ(boxes_->texts().size(), before);
        } else {
            EXPECT_TRUE(fs::exists(place.path() / c.oldName)) << c.typed;
            EXPECT_EQ(testsupport::ReadFile(place.path() / "c.txt"), "keep me");
            EXPECT_FALSE(fs::exists(Work() / "escaped"));
            EXPECT_EQ(boxes_->texts().size(), before + 1) << c.typed;
        }
    }
}

// Cancel must leave the selected folder and file, including the file inside the folder. OK moves
// both to the trash. Both times a message box asks the same question, which names the rows.
TEST_F(ListingTest, DeleteAsksNamingTheRowsAndMovesThemToTheTrash) {
    CDirListCtrl list(panes::kRoleLeft);
    list.ShowFolder(folder_.string());
    testsupport::WriteFile(folder_ / "beta" / "inner.txt", "x");
    list.SelectNames({"beta", "c.txt"});
    boxes_->Answer(platform::IDCANCEL);
    list.DeleteSelected();
    EXPECT_TRUE(fs::exists(folder_ / "beta" / "inner.txt"));
    EXPECT_TRUE(fs::exists(folder_ / "c.txt"));
    boxes_->Answer(platform::IDOK);
    list.SelectNames({"beta", "c.txt"});
    list.DeleteSelected();
    EXPECT_FALSE(fs::exists(folder_ / "beta"));
    EXPECT_FALSE(fs::exists(folder_ / "c.txt"));
    // In the private trash of the test, restorable.
    const fs::path trash = fs::path(getenv("XDG_DATA_HOME")) / "Trash";
    EXPECT_EQ(testsupport::ReadFile(trash / "files" / "beta" / "inner.txt"), "x");
    EXPECT_TRUE(fs::exists(trash / "info" / "c.txt.trashinfo"));
    const auto texts = boxes_->texts();
    ASSERT_EQ(texts.size(), 2u);
    const std::string question =
        commands::DeleteQuestion({"beta", "c.txt"}, commands::DeletionKind::ToTrash);
    EXPECT_EQ(texts[0], question);
    EXPECT_EQ(texts[1], question);
    EXPECT_EQ(texts[0].rfind(panes::kDeleteQuestionText, 0), 0u);
    // Rows moved to the trash drop out of the list.
    for (const std::string& name : Names(list))
        EXPECT_TRUE(name != "beta" && name != "c.txt");
}

}  // namespace
}  // namespace apptest

namespace apptest {
namespace {

// The newline in a file name checks that the dragged paths are kept whole and not split on line
// breaks. Paths come back in list order, the folder before the file, not in the order they were
// selected.
TEST_F(ListingTest, DraggedRowsCarryTheirSourceAndExactPaths) {
    testsupport::WriteFile(folder_ / "line\nbreak.txt", "x");
    panes::CDirListCtrl list(panes::kRoleRight);
    list.ShowFolder(folder_.string());
    list.SelectNames({"line\nbreak.txt", "beta"});
    std::unique_ptr<QMimeData> data(list.DragData());
    // The second argument comes back as the drop's ctrl flag, and the source names the right pane.
    const auto drop = panes::ReadDrop(data.get(), true);
    ASSERT_TRUE(drop);
    EXPECT_EQ(drop->source, "right");
    EXPECT_TRUE(drop->ctrl);
    EXPECT_EQ(drop->paths, (std::vector<std::string>{(folder_ / "beta").string(),
                                                     (folder_ / "line\nbreak.txt").string()}));
    // Files from the file manager: local files only, no source.
    QMimeData outside;
    // URLs that are not local files are dropped, and a drop from outside the panes has no source.
    outside.setUrls({QUrl::fromLocalFile(QString::fromStdString((folder_ / "c.txt").string())),
                     QUrl(QStringLiteral("https://example.com/x"))});
    const auto files = panes::ReadDrop(&outside, false);
    ASSERT_TRUE(files);
    EXPECT_FALSE(files->fromPane());
    EXPECT_EQ(files->paths, std::vector<std::string>{(folder_ / "c.txt").string()});
    QMimeData text;
    text.setText(QStringLiteral("just text"));
    // Plain text without URLs gives no drop at all.
    EXPECT_FALSE(panes::ReadDrop(&text, false));
}

}  // namespace
}  // namespace apptest
