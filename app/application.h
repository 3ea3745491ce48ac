#pragma once
#include <chrono>
#include <memory>

#include "app/main_frame.h"
#include "engine/pipeline/pipeline_context.h"
#include "engine/startup_role.h"

namespace platform {
class InstanceServer;
}

namespace gui {
class GuiInvoker;
}

namespace app {

class MiddlewareBinding;

// Starts taking requests from the file manager and from second starts (the signal that the
// main window exists). A well-formed request is answered as soon as it is accepted and then
// carried out on the user-interface thread, in the order of arrival; a request that arrives
// while the program ends is dropped. nullptr when the instance socket cannot be created.
std::unique_ptr<platform::InstanceServer> ListenForRequests(CMainFrame& frame);

// The main instance of the program: its start-up steps in their order and its orderly end.
// Created after the QApplication, on the user-interface thread.
class CFerrelApp {
  public:
    enum class StartResult { Running, Failed, UpdateTakesOver };

    explicit CFerrelApp(engine::StartupRole role);
    ~CFerrelApp();
    CFerrelApp(const CFerrelApp&) = delete;
    CFerrelApp& operator=(const CFerrelApp&) = delete;

    // Binds the crypto parts, prepares the data directory, reads the configuration, asks the
    // update component, creates the main window (hidden when started by the file manager) and
    // then starts taking requests, which tells starters that the main window exists.
    StartResult Start(FrameOptions options = {});

    CMainFrame* frame() const { return frame_.get(); }

  private:
    engine::StartupRole role_;
    std::unique_ptr<gui::GuiInvoker> invoker_;
    std::unique_ptr<MiddlewareBinding> binding_;
    std::unique_ptr<engine::PipelineContext> pipelines_;
    std::unique_ptr<CMainFrame> frame_;
    std::unique_ptr<platform::InstanceServer> server_;
};

}  // namespace app
