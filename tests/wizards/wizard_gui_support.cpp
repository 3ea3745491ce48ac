/*
 * Builds the scripted pickers and prepares each window test. SetUp makes a numbered data folder
 * inside the test's temp folder, exports it through ORVO_DATA_DIR and installs a fresh scripted
 * message-box hook, which TearDown drops.
 */
#include "tests/wizards/wizard_gui_support.h"

#include <stdlib.h>

#include <QEvent>
#include <thread>

#include "store/config_store.h"

namespace wizardtest {
namespace {

// Counts the tests in this binary, so the first folder is data-1.
int g_testNumber = 0;

}  // namespace

wizards::WizardPickers ScriptedPickers::Pickers() {
    wizards::WizardPickers pickers;
    // Each call records its argument and takes the front scripted answer, or gives an empty result
    // once the script is used up.
    pickers.files = [this](QWidget*, const QStringList& filters) {
        fileFilters.push_back(filters);
        std::vector<std::string> answer;
        if (!fileAnswers.empty()) {
            answer = fileAnswers.front();
            fileAnswers.erase(fileAnswers.begin());
        }
        return answer;
    };
    pickers.folder = [this](QWidget*, const QString& title) {
        folderTitles.push_back(title);
        std::string answer;
        if (!folderAnswers.empty()) {
            answer = folderAnswers.front();
            folderAnswers.erase(folderAnswers.begin());
        }
        return answer;
    };
    return pickers;
}

void WizardGuiTest::SetUp() {
    const std::string data = (work_ / ("data-" + std::to_string(++g_testNumber))).string() + "/";
    setenv("ORVO_DATA_DIR", data.c_str(), 1);
    boxes_ = std::make_unique<testsupport::ScriptedMessageBoxes>();
}

void WizardGuiTest::TearDown() {
    boxes_.reset();
}

void WizardGuiTest::SaveConfig(const std::string& ownAddress, int encryptRule) {
    store::ConfigStore config;
    config.LoadConfig();
    config.SelfAddress = ownAddress;
    config.EncryptRule = encryptRule;
    // Two groups are stored: team with two members, and empty with none.
    config.GroupLinkMan["team"] = {{"Bob", "bob@example.com"}, {"Carol", "carol@example.com"}};
    config.GroupLinkMan["empty"] = {};
    ASSERT_EQ(config.SaveConfig(), 0);
}

}  // namespace wizardtest
