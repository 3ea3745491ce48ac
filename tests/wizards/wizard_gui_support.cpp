#include "tests/wizards/wizard_gui_support.h"

#include <stdlib.h>

#include <QEvent>
#include <thread>

#include "store/config_store.h"

namespace wizardtest {
namespace {

class QtEnvironment : public testing::Environment {
  public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "wizard_gui_tests";
        static char* argv[] = {name, nullptr};
        application_ = std::make_unique<QApplication>(argc, argv);
        application_->setQuitOnLastWindowClosed(false);
    }
    void TearDown() override { application_.reset(); }

  private:
    std::unique_ptr<QApplication> application_;
};

[[maybe_unused]] testing::Environment* const g_qt =
    testing::AddGlobalTestEnvironment(new QtEnvironment);  // gtest owns it

int g_testNumber = 0;

}  // namespace

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

wizards::WizardPickers ScriptedPickers::Pickers() {
    wizards::WizardPickers pickers;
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
    config.GroupLinkMan["team"] = {{"Bob", "bob@example.com"}, {"Carol", "carol@example.com"}};
    config.GroupLinkMan["empty"] = {};
    ASSERT_EQ(config.SaveConfig(), 0);
}

}  // namespace wizardtest
