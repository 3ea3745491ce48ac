// Test-only, compiled into orvo_test and never into the shipped orvo: lets a test that runs the
// program as a process answer the dialogs a user would answer. Inactive unless the environment
// variable ORVO_TEST_DRIVER names a driver folder that belongs to the user and that nobody else
// may write to.
//
// The program reads the file "answers" in that folder (key=value lines, read again whenever it
// changes) and appends one line per event to "events":
//   recipients=a@x;(组)team   every recipient dialog gets these entries and OK ("cancel": Cancel)
//   password=secret           every key password dialog gets this password and OK
//   identity=a@x              the settings sheet gets this identity (when none is set) and OK
// Events: "shown 选择可解密人", "shown 设置", "shown password", "message <text>" (message boxes
// are answered OK, or Yes for a question).
#pragma once
#include <QObject>
#include <memory>

namespace app {

inline constexpr const char* kTestDriverVariable = "ORVO_TEST_DRIVER";

// Starts the driver when the environment asks for it; nullptr otherwise (or when the folder is
// not private). Lives on the user-interface thread; it installs the message-box hook, so it is
// started after the program's own start-up.
std::unique_ptr<QObject> StartTestDriverFromEnvironment();

}  // namespace app
