// Shared by the program's GUI tests: a QApplication for the whole binary (Qt's offscreen
// platform), a fresh data directory per test, the jobs installed over the CMS test middleware,
// message boxes through the scripted hook, and helpers that pump the event loop.
#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "app/main_frame.h"
#include "engine/pipeline/pipeline_context.h"
#include "engine/ui/progress_dlg.h"
#include "gui/gui_invoker.h"
#include "tests/app/cms_test_middleware.h"
#include "tests/support/qt_test_support.h"
#include "tests/support/scripted_message_box.h"
#include "tests/support/temp_dir.h"

namespace apptest {

using namespace std::chrono_literals;

inline constexpr const char* kPassword = "secret-12";

using testsupport::PumpFor;
using testsupport::PumpUntil;
using testsupport::WhenModal;

// The progress dialogs that exist now (closed ones are gone once their deletion ran).
std::vector<engine::CProgressDlg*> ProgressDialogs();

// Remembers every progress dialog that was ever shown.
class ProgressDialogWatch : public QObject {
  public:
    ProgressDialogWatch();
    ~ProgressDialogWatch() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    std::set<platform::WindowId> seen;
};

class AppTest : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // A frame as the program makes it, with short waits and a scripted folder chooser.
    std::unique_ptr<app::CMainFrame> MakeFrame(bool trayAvailable = true);
    // A frame whose actions use these stand-ins instead of the window's own collaborators.
    std::unique_ptr<app::CMainFrame> MakeFrame(const app::FrameCollaborators& collaborators,
                                               bool trayAvailable = true);
    // An own identity (EC P-256) in the key folder, optionally made the configured one.
    void CreateIdentity(const std::string& identity, bool makeSelf = true);
    std::string DataDir() const;
    std::filesystem::path Work() const { return work_.path(); }
    // Sends one request frame on a thread (as the file manager does) while the loop is pumped;
    // true when it was answered.
    bool SendOverSocket(const engine::CryptRequest& request);

    testsupport::TempDir work_;
    std::string dataDir_;
    std::unique_ptr<gui::GuiInvoker> invoker_;
    std::unique_ptr<testsupport::ScriptedMessageBoxes> boxes_;
    std::unique_ptr<CmsTestMiddleware> middleware_;
    std::unique_ptr<engine::PipelineContext> context_;
    std::string nextFolder_;  // what the scripted folder chooser answers
};

}  // namespace apptest
