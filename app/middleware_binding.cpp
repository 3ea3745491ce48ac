#include "app/middleware_binding.h"

#include "crypto/keylib/key_library.h"

namespace app {
namespace {

class UnboundBinding : public MiddlewareBinding {
  public:
    engine::Middleware& middleware() override { return middleware_; }
    KavemInterface* interface() override { return nullptr; }

  private:
    UnboundMiddleware middleware_;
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
    keylib::GetKAVEMError(code, 1, 0);
}

std::unique_ptr<MiddlewareBinding> BindMiddleware() {
    return std::make_unique<UnboundBinding>();
}

}  // namespace app
