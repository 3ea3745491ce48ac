// The program orvo: a second start hands its file or its "show" request to the running main
// instance and ends; the main instance runs the window until the user exits.
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/ui_language.h"
#include "engine/startup_role.h"
#include "gui/gui_invoker.h"
#include "gui/message_box_dialog.h"
#include "gui/pictures.h"
#include "platform/temp_file_journal.h"
#include "shares/ftp_password_keyring.h"
#include "store/config_store.h"
#ifdef ORVO_WITH_TEST_DRIVER
#include "app/test_driver.h"
#endif

namespace {

constexpr const char* kQuitAfterShow = "--quit-after-show";

// How long this process has existed, from the kernel's start time (10 ms resolution); -1 when
// unknown.
double ProcessAgeMs() {
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    std::ifstream uptimeFile("/proc/uptime");
    double uptime = -1;
    if (close == std::string::npos || !(uptimeFile >> uptime))
        return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long startTicks = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 22) {
            startTicks = std::stoull(field);
            break;
        }
    }
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    return (uptime - static_cast<double>(startTicks) / ticks) * 1000.0;
}

// Ends the program once the main window has been painted, printing how long that took.
class FirstPaintWatch : public QObject {
  public:
    explicit FirstPaintWatch(std::chrono::steady_clock::time_point started) : started_(started) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!seen_ && event->type() == QEvent::Paint) {
            seen_ = true;
            const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
                std::chrono::steady_clock::now() - started_);
            std::printf(
                "orvo: main window visible %.1f ms after main() began, %.0f ms after the "
                "process started\n",
                static_cast<double>(elapsed.count()) / 1000.0, ProcessAgeMs());
            std::fflush(stdout);
            QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    std::chrono::steady_clock::time_point started_;
    bool seen_ = false;
};

std::string DecryptDirNow() {
    store::ConfigStore config;
    config.LoadConfig();
    return config.DecryptDir;
}

}  // namespace

int main(int argc, char** argv) {
    const auto started = std::chrono::steady_clock::now();
    QApplication application(argc, argv);  // takes Qt's own options out of argv
    application.setQuitOnLastWindowClosed(false);
    application.setApplicationName(QStringLiteral("orvo"));
    application.setWindowIcon(gui::ProgramIcon());
    if (!app::InstallChineseLanguage(application))
        std::fprintf(stderr, "orvo: Qt's Chinese translations were not found\n");

    std::vector<std::string> args(argv + 1, argv + argc);
    const bool quitAfterShow = std::find(args.begin(), args.end(), kQuitAfterShow) != args.end();
    args.erase(std::remove(args.begin(), args.end(), kQuitAfterShow), args.end());
    const engine::StartupRole role = engine::DecideRole(args);

    if (role.iRunType == engine::kRunTypeOpenFile) {
        gui::GuiInvoker invoker;
        gui::InstallQtMessageBoxes();
        const int result = engine::HandOverFile(role.fileArgument, &DecryptDirNow);
        return result == engine::kHandedOver ? 0 : 1;
    }

    engine::SingleInstanceClaim claim = engine::ClaimSingleInstance();
    if (!claim.isMainInstance)
        return 0;  // the running instance was asked to show its window
    // Hidden outputs that a killed run of this program or of orvo-cli left behind.
    platform::SweepStaleTempFiles();
    // Saved FTP accounts keep their passwords in the desktop's keyring where one runs.
    shares::FtpPasswordKeyring::Install();

    app::CFerrelApp ferrel(role);
    FirstPaintWatch watch(started);
    switch (ferrel.Start()) {
        case app::CFerrelApp::StartResult::Failed:
            return 1;
        case app::CFerrelApp::StartResult::UpdateTakesOver:
            return 0;
        case app::CFerrelApp::StartResult::Running:
            break;
    }
    if (quitAfterShow)
        ferrel.frame()->installEventFilter(&watch);
#ifdef ORVO_WITH_TEST_DRIVER
    // Only in the test build orvo_test: off unless the environment names a private driver folder.
    std::unique_ptr<QObject> testDriver = app::StartTestDriverFromEnvironment();
#endif
    return application.exec();
}
