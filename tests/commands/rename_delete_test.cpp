// Renaming and deleting local entries, on real folders, with the name prompt answered by the
// test and the confirmation box scripted.
#include <gtest/gtest.h>

#include <filesystem>

#include "commands/rename_command.h"
#include "tests/support/scripted_message_box.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Answers the rename prompt with `typed`, where nullopt stands for a cancelled prompt. It keeps
// the name it was shown, so the test can check that the prompt started from the entry's current
// name.
struct TypedName : commands::NamePrompt {
    std::optional<std::string> typed;
    std::string asked;
    std::optional<std::string> Ask(const std::string& current) override {
        asked = current;
        return typed;
    }
};

// Only the last extension is carried over: "archive.tar.gz" with "backup" becomes "backup.gz". A
// name that only starts with a dot, like ".profile", has no extension to keep.
TEST(RenameRules, RenameKeepsTheExtensionOfFilesWhenNoneIsTyped) {
    const struct {
        const char* oldName;
        const char* typed;
        bool folder;
        const char* result;
    } cases[] = {
        {"report.doc", "final", false, "final.doc"},
        {"report.doc", "final.txt", false, "final.txt"},
        {"report.doc", ".hidden", false, ".hidden.doc"},  // a leading "." is no extension
        {"archive.tar.gz", "backup", false, "backup.gz"},
        {"Makefile", "Build", false, "Build"},
        {".profile", "profile", false, "profile"},
        {"photos.2009", "pictures", true, "pictures"},  // folders never get one
    };
    for (const auto& c : cases)
        EXPECT_EQ(commands::RenamedName(c.oldName, c.typed, c.folder), c.result) << c.oldName;
}

// Names that are empty, all dots or hold a slash are refused. Names with dots beside other
// characters, and non-ASCII names, pass.
TEST(RenameRules, TypedNamesMustStayInTheirFolder) {
    for (const char* bad : {"", ".", "..", "../x", "a/b", "/etc"})
        EXPECT_FALSE(commands::IsPlainEntryName(bad)) << bad;
    for (const char* good : {"a", "..a", "a..", "报告.doc"})
        EXPECT_TRUE(commands::IsPlainEntryName(good)) << good;
}

TEST(RenameCommand, RenamesWithoutReplacingAndTellsWhy) {
    using commands::RenameOutcome;
    const struct {
        std::optional<std::string> typed;
        RenameOutcome outcome;
        const char* result;  // the file's name afterwards
        const char* told;    // start of the message, or ""
    } cases[] = {
        {"final", RenameOutcome::Renamed, "final.doc", ""},
        {std::nullopt, RenameOutcome::Unchanged, "report.doc", ""},
        {"report.doc", RenameOutcome::Unchanged, "report.doc", ""},
        {"taken.doc", RenameOutcome::Failed, "report.doc", commands::kRenameExistsText},
        {"../escaped", RenameOutcome::Refused, "report.doc", commands::kBadNameText},
    };
    // Each case gets a fresh folder holding report.doc and taken.doc, so a rename in one case
    // cannot affect the next.
    for (const auto& c : cases) {
        testsupport::TempDir place;
        testsupport::WriteFile(place.path() / "report.doc", "report");
        testsupport::WriteFile(place.path() / "taken.doc", "keep me");
        testsupport::ScriptedMessageBoxes boxes;
        TypedName prompt;
        prompt.typed = c.typed;
        const commands::RenameResult result =
            commands::RenameCommand(prompt).Rename(place.str() + "/", "report.doc", false);
        const std::string label = c.typed.value_or("(cancelled)");
        EXPECT_EQ(prompt.asked, "report.doc");
        EXPECT_EQ(result.outcome, c.outcome) << label;
        // Whatever the outcome, the expected name exists, taken.doc keeps its content (nothing is
        // replaced), and nothing appears beside the temporary folder (nothing escapes).
        EXPECT_TRUE(fs::exists(place.path() / c.result)) << label;
        EXPECT_EQ(testsupport::ReadFile(place.path() / "taken.doc"), "keep me") << label;
        EXPECT_FALSE(fs::exists(place.path().parent_path() / "escaped")) << label;
        if (c.outcome == RenameOutcome::Renamed) {
            EXPECT_EQ(result.newName, c.result);
        }
        const std::vector<std::string> texts = boxes.texts();
        // An empty `told` means no message box at all. Otherwise exactly one box is expected, and
        // rfind at position 0 checks that its text starts with `told`.
        if (*c.told == '\0') {
            EXPECT_TRUE(texts.empty()) << label;
        } else {
            ASSERT_EQ(texts.size(), 1u) << label;
            EXPECT_EQ(texts[0].rfind(c.told, 0), 0u) << label;
        }
    }
}

}  // namespace

namespace {

// Only AskNewFolder is meant to be used. Ask always cancels, and `asked` counts how often the
// folder name was asked for.
struct NewFolderName : commands::NamePrompt {
    std::optional<std::string> typed;
    int asked = 0;
    std::optional<std::string> Ask(const std::string&) override { return std::nullopt; }
    std::optional<std::string> AskNewFolder() override {
        ++asked;
        return typed;
    }
};

TEST(NewFolderCommand, MakesAFolderInsideOnlyAndNeverOverAnExistingEntry) {
    using commands::RenameOutcome;
    const struct {
        std::optional<std::string> typed;
        RenameOutcome outcome;
        const char* told;  // start of the message, or ""
    } cases[] = {
        {"新文件夹", RenameOutcome::Renamed, ""},
        {std::nullopt, RenameOutcome::Unchanged, ""},
        {"", RenameOutcome::Unchanged, ""},
        {"taken.txt", RenameOutcome::Failed, commands::kRenameExistsText},
        {"../escaped", RenameOutcome::Refused, commands::kBadNameText},
    };
    for (const auto& c : cases) {
        testsupport::TempDir place;
        testsupport::WriteFile(place.path() / "taken.txt", "keep me");
        testsupport::ScriptedMessageBoxes boxes;
        NewFolderName prompt;
        prompt.typed = c.typed;
        const auto result = commands::NewFolderCommand(prompt).Make(place.str() + "/");
        const std::string label = c.typed.value_or("(cancelled)");
        // Make asks for the name exactly once, also when the answer is refused.
        EXPECT_EQ(prompt.asked, 1);
        EXPECT_EQ(result.outcome, c.outcome) << label;
        if (c.outcome == RenameOutcome::Renamed) {
            EXPECT_TRUE(fs::is_directory(place.path() / *c.typed)) << label;
            EXPECT_EQ(result.newName, *c.typed);
        }
        EXPECT_EQ(testsupport::ReadFile(place.path() / "taken.txt"), "keep me");
        EXPECT_FALSE(fs::exists(place.path().parent_path() / "escaped"));
        const auto texts = boxes.texts();
        if (*c.told == '\0') {
            EXPECT_TRUE(texts.empty()) << label;
        } else {
            ASSERT_EQ(texts.size(), 1u) << label;
            // Unlike the rename messages, the whole text is checked here: the message start
            // followed by the typed name.
            EXPECT_EQ(texts[0], std::string(c.told) + *c.typed);
        }
    }
}

}  // namespace
