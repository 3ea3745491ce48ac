// Shared by the wizards' window tests: one QApplication for the binary (Qt's offscreen platform),
// a private data folder per test, message boxes through the scripted hook, and helpers that pump
// the event loop and act on modal dialogs.
#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/qt_test_support.h"
#include "tests/support/scripted_message_box.h"
#include "tests/support/temp_dir.h"
#include "wizards/wizard_pickers.h"

namespace wizardtest {

using namespace std::chrono_literals;

using testsupport::PumpUntil;
using testsupport::WhenModal;

// Pickers that answer from scripts, as a user picking in the desktop's dialogs; every call is
// recorded.
struct ScriptedPickers {
    std::vector<std::vector<std::string>> fileAnswers;
    std::vector<std::string> folderAnswers;
    std::vector<QStringList> fileFilters;
    std::vector<QString> folderTitles;

    wizards::WizardPickers Pickers();
};

class WizardGuiTest : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The configuration of the private data folder: own address, packing rule, a group "team"
    // of two people and a group "empty".
    void SaveConfig(const std::string& ownAddress, int encryptRule = 0);

    testsupport::TempDir work_;
    std::unique_ptr<testsupport::ScriptedMessageBoxes> boxes_;
    ScriptedPickers pickers_;
};

}  // namespace wizardtest
