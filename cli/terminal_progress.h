#pragma once
#include <string>

#include "engine/progress_controller.h"

namespace cli {

// A progress dialog on the terminal: a one-line bar on standard error when it is a terminal,
// nothing otherwise.
class TerminalProgress : public engine::ProgressView {
  public:
    TerminalProgress();
    void SetTitle(const std::string& title) override;
    void SetBar(int position) override;
    void SetShown(bool) override {}
    void CloseWindow() override;
    bool closed() const { return closed_; }

  private:
    void Draw();

    bool interactive_;
    std::string title_;
    int position_ = 0;
    bool closed_ = false;
};

}  // namespace cli
