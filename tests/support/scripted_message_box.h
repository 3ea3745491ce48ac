#pragma once
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/message_box.h"

namespace testsupport {

// Installs itself as the message-box hook for its lifetime: records every box and answers from
// a script (IDOK when the script is empty).
class ScriptedMessageBoxes {
  public:
    struct Shown {
        std::string text;
        std::string title;
        unsigned flags;
        platform::MessageBoxParams params;
    };

    ScriptedMessageBoxes();
    ~ScriptedMessageBoxes();

    void Answer(int code);
    std::vector<Shown> shown() const;
    std::vector<std::string> texts() const;

  private:
    mutable std::mutex mutex_;
    std::deque<int> answers_;
    std::vector<Shown> shown_;
    platform::MessageBoxHook previous_;
};

}  // namespace testsupport
