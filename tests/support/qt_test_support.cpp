/*
 * Supplies the shared Qt state for GUI tests. A gtest global environment creates the single
 * QApplication before the tests run and destroys it after them. The pump and picker helpers drive
 * that application's event loop from test code. The picker helpers answer a QFileDialog that is
 * already open, and they fail the test if the dialog does not close.
 */
#include "tests/support/qt_test_support.h"

#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <thread>

namespace testsupport {
namespace {

// One QApplication for the binary, made after the test main has set up the private folders.
class QtEnvironment : public testing::Environment {
  public:
    void SetUp() override {
        // argc and argv are static because QApplication keeps a reference to argc and uses argv
        // for its whole life.
        static int argc = 1;
        static char name[] = "orvo_gui_tests";
        static char* argv[] = {name, nullptr};
        application_ = std::make_unique<QApplication>(argc, argv);
        // Without this setting, closing a test's last window would quit the application for the
        // rest of the binary.
        application_->setQuitOnLastWindowClosed(false);
    }
    void TearDown() override { application_.reset(); }

  private:
    std::unique_ptr<QApplication> application_;
};

// The environment is registered during static initialization. gtest then runs its SetUp inside
// RUN_ALL_TESTS, after main has set the private folders.
[[maybe_unused]] testing::Environment* const g_qt =
    testing::AddGlobalTestEnvironment(new QtEnvironment);  // gtest owns it

}  // namespace

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // Each round processes events for up to 10 ms and then flushes pending deleteLater
        // requests, so objects scheduled for deletion really go away between checks. It then
        // sleeps 2 ms before checking again.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

void PumpFor(std::chrono::milliseconds duration) {
    // The condition never holds, so PumpFor always pumps for the whole duration.
    PumpUntil([] { return false; }, duration);
}

namespace {

void FailIfStillOpen(QFileDialog* picker, const QString& answer) {
    if (!picker->isVisible())
        return;
    ADD_FAILURE() << "the picker did not take " << answer.toStdString();
    picker->reject();
}

}  // namespace

void AcceptFilePicker(QFileDialog* picker, const QString& file) {
    // The folder is set first so the dialog shows the file's folder. The full path then goes into
    // the name field, which accept reads.
    picker->setDirectory(QFileInfo(file).absolutePath());
    // The name field is found by its object name. Without it there is nothing to type into, so the
    // test fails and the picker is closed.
    auto* name = picker->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (name == nullptr) {
        ADD_FAILURE() << "the picker has no name field";
        picker->reject();
        return;
    }
    name->setText(QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath()));
    static_cast<QDialog*>(picker)->accept();  // as the OK button does
    FailIfStillOpen(picker, file);
}

void AcceptFolderPicker(QFileDialog* picker, const QString& folder) {
    // A folder picker accepts its current folder, so moving there is all that is needed before OK.
    picker->setDirectory(folder);
    static_cast<QDialog*>(picker)->accept();  // as the OK button does
    FailIfStillOpen(picker, folder);
}

}  // namespace testsupport
