#include "app/application.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>
#include <cstdio>
#include <vector>

#include "app/about_box.h"
#include "app/middleware_binding.h"
#include "app/set_myself_page.h"
#include "app/startup_steps.h"
#include "app/update_component.h"
#include "crypto/keylib/key_library.h"
#include "crypto/ui/key_dialog_hooks.h"
#include "engine/command_dispatch.h"
#include "engine/engine_sync.h"
#include "engine/request_record.h"
#include "engine/thread_registry.h"
#include "engine/worker_thread.h"
#include "gui/gui_invoker.h"
#include "gui/message_box_dialog.h"
#include "platform/instance_socket.h"
#include "platform/message_box.h"
#include "platform/paths.h"

namespace app {
namespace {

constexpr const char* kDataDirectoryFailedText = "无法创建数据目录：";

void OpenWithDefaultApp(const std::string& path) {
    gui::RunOnGuiThread(
        [&] { QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path))); });
}

}  // namespace

std::unique_ptr<platform::InstanceServer> ListenForRequests(CMainFrame& frame) {
    auto receiver = engine::MakeCommandReceiver(&CMainFrame::LoadDispatchSettings, frame.Routes(),
                                                [&frame] { frame.BringToFront(); });
    return engine::SignalMainWindowCreated(
        [receiver, &frame](std::uint32_t tag, std::span<const std::uint8_t> body) {
            // A well-formed frame is accepted here and answered at once; the user-interface
            // thread carries it out afterwards. So a request that opens a dialog never holds its
            // sender (the file manager) or the next request until the user has answered.
            const bool wellFormed =
                tag == platform::kFrameShow || engine::DecodeRequestFrame(tag, body) != nullptr;
            gui::GuiInvoker* invoker = gui::GuiInvoker::Instance();
            if (!wellFormed || invoker == nullptr || invoker->stopped())
                return false;
            std::vector<std::uint8_t> copy(body.begin(), body.end());
            // Dropped with the frame when the program ends before it runs.
            QMetaObject::invokeMethod(
                &frame, [receiver, tag, copy = std::move(copy)] { receiver(tag, copy); },
                Qt::QueuedConnection);
            return true;
        });
}

CFerrelApp::CFerrelApp(engine::StartupRole role)
    : role_(std::move(role)), invoker_(std::make_unique<gui::GuiInvoker>()) {}

CFerrelApp::~CFerrelApp() {
    // Nobody may wait for the event loop any more; then no request arrives while the window
    // goes away.
    invoker_->Stop();
    server_.reset();
    frame_.reset();
    engine::SetAbortTaskHook({});
    keylib::InitModual(0, nullptr);
    keylib::SetKeyLibraryHooks({});
    platform::SetMessageBoxHook({});
    if (engine::CThreadMgrEx::Instance().bHasThreadRun()) {
        // A worker that did not end in time still calls the middleware: it stays bound until
        // the process is gone.
        (void)binding_.release();
        (void)pipelines_.release();
    }
}

CFerrelApp::StartResult CFerrelApp::Start(FrameOptions options) {
    gui::InstallQtMessageBoxes();

    // The crypto middleware and the key library.
    binding_ = BindMiddleware();
    keylib::InitModual(0, binding_->interface());
    pipelines_ = std::make_unique<engine::PipelineContext>(
        engine::PipelineContext{binding_->middleware(),
                                engine::CThreadMgrEx::Instance(),
                                engine::Sync(),
                                &OpenWithDefaultApp,
                                {}});
    engine::InstallPipelines(*pipelines_);
    engine::SetAbortTaskHook([middleware = &binding_->middleware()](engine::TaskHandle handle) {
        middleware->AbortTask(handle);
    });

    // The data directory and what the key library keeps there.
    const DataDirectorySetup data = PrepareDataDirectory();
    if (data.dataDirectory.empty()) {
        platform::ShowMessageBox(std::string(kDataDirectoryFailedText) + platform::DataDirectory(),
                                 platform::MB_ICONERROR);
        return StartResult::Failed;
    }

    ApplyDecryptPasswordRule();

    if (UpdateComponentTakesOver())
        return StartResult::UpdateTakesOver;

    // The main window.
    options.middleware = binding_->interface();
    if (!options.onExit)
        options.onExit = [] { QCoreApplication::exit(0); };
    frame_ = std::make_unique<CMainFrame>(std::move(options));
    gui::SetDialogOwner(frame_.get());
    keyui::KeyDialogSettings keyDialogs;
    keyDialogs.owner = [frame = frame_.get()]() -> QWidget* { return frame; };
    keyDialogs.keysChanged = [frame = frame_.get()] {
        frame->settingsSheet()->identityPage()->ReloadIdentities();
    };
    keyDialogs.openLink = [](const std::string&, const std::string&, const std::string&) {
        return QDesktopServices::openUrl(QUrl(QString::fromUtf8(kAboutLink))) ? 0 : -1;
    };
    keyui::InstallKeyLibraryDialogs(std::move(keyDialogs));

    if (role_.iRunType != engine::kRunTypeFromShell)
        frame_->show();

    server_ = ListenForRequests(*frame_);
    if (!server_) {
        std::fprintf(stderr,
                     "orvo: cannot listen on %s; requests from the file manager will not "
                     "arrive\n",
                     platform::InstanceSocketPath().c_str());
    }
    return StartResult::Running;
}

}  // namespace app
