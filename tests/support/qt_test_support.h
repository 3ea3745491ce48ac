// What every offscreen GUI suite needs: one QApplication for the binary, a pump of the event
// loop, and a way to answer the next modal dialog.
#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>

class QFileDialog;

namespace testsupport {

using namespace std::chrono_literals;

// Pumps the event loop until `done` holds or the timeout passes.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 15s);
// Pumps for a while.
void PumpFor(std::chrono::milliseconds duration);

// Runs `act` on the first modal dialog of type T that appears (polled from the event loop, so
// it also works while a modal dialog runs its own loop). Fails the test when none appears.
template <typename T>
void WhenModal(std::function<void(T*)> act, std::chrono::milliseconds timeout = 10s) {
    auto deadline = std::make_shared<std::chrono::steady_clock::time_point>(
        std::chrono::steady_clock::now() + timeout);
    auto timer = std::make_shared<QTimer>();
    timer->setInterval(10);
    QObject::connect(timer.get(), &QTimer::timeout, [timer, deadline, act] {
        if (auto* widget = dynamic_cast<T*>(QApplication::activeModalWidget())) {
            timer->stop();
            act(widget);
        } else if (std::chrono::steady_clock::now() > *deadline) {
            timer->stop();
            ADD_FAILURE() << "no modal dialog appeared";
        }
    });
    timer->start();
}

// Answers an open file picker as a user does: the file's full path typed into the name field, then
// OK. (selectFile() leaves the field alone once it has focus, so whether it chose anything
// depended on timing.) A picker that stays open is a failure and is closed, so that no test waits
// on it for ever.
void AcceptFilePicker(QFileDialog* picker, const QString& file);
// The same for a folder picker: goes to `folder` and presses OK.
void AcceptFolderPicker(QFileDialog* picker, const QString& folder);

}  // namespace testsupport
