#include "app/middleware_binding.h"

#include "crypto/key_mgr_ex.h"
#include "crypto/keylib/key_library.h"
#include "crypto/middleware_adapter.h"
#include "platform/paths.h"

namespace app {
namespace {

class UnboundBinding : public MiddlewareBinding {
  public:
    engine::Middleware& middleware() override { return middleware_; }
    KavemInterface* interface() override { return nullptr; }

  private:
    UnboundMiddleware middleware_;
};

// The plugin bound by the process-wide binding.
class PluginBinding : public MiddlewareBinding {
  public:
    explicit PluginBinding(crypto::CKeyMgrEx& binding) : binding_(binding), middleware_(binding) {}
    engine::Middleware& middleware() override { return middleware_; }
    KavemInterface* interface() override { return binding_.Interface(); }

  private:
    crypto::CKeyMgrEx& binding_;
    crypto::KeyMgrExMiddleware middleware_;
};

}  // namespace

std::int32_t UnboundMiddleware::CreateEncryptTask(const std::string&, const std::string&,
                                                  engine::TaskHandle* handle) {
    if (handle)
        *handle = 0;
    return KAVEM_E_NOT_BOUND;
}

std::int32_t UnboundMiddleware::AddRecipient(engine::TaskHandle, const std::string&) {
    return KAVEM_E_NOT_BOUND;
}

std::int32_t UnboundMiddleware::ExecuteTaskToFile(engine::TaskHandle, const std::string&) {
    return KAVEM_E_NOT_BOUND;
}

std::int32_t UnboundMiddleware::CreateDecryptTask(const std::string&, engine::TaskHandle* handle) {
    if (handle)
        *handle = 0;
    return KAVEM_E_NOT_BOUND;
}

std::int32_t UnboundMiddleware::ExecuteTaskToFileAndReport(engine::TaskHandle, const std::string&) {
    return KAVEM_E_NOT_BOUND;
}

std::int32_t UnboundMiddleware::AbortTask(engine::TaskHandle) {
    return KAVEM_E_NOT_BOUND;
}

void UnboundMiddleware::ShowError(std::int32_t code) {
    keylib::GetKAVEMError(code);
}

std::unique_ptr<MiddlewareBinding> BindMiddleware() {
    crypto::CKeyMgrEx& binding = crypto::CKeyMgrEx::Instance();
    if (!binding.IsBound())
        return std::make_unique<UnboundBinding>();
    // The data directory is prepared after the binding; its common parameters are read from
    // where it will be (a missing file gives the defaults), without creating it here, so that a
    // first start is still recognised as one.
    binding.Startup(platform::JoinPath(platform::DataDirectory(), "common.se"));
    return std::make_unique<PluginBinding>(binding);
}

}  // namespace app
