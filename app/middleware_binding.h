#pragma once
#include <memory>

#include "crypto/kavem/kavem_api.h"
#include "engine/pipeline/middleware.h"

namespace app {

// The crypto middleware the program's jobs call, and the interface handed to the key library.
class MiddlewareBinding {
  public:
    virtual ~MiddlewareBinding() = default;
    virtual engine::Middleware& middleware() = 0;
    // nullptr while no middleware is bound.
    virtual KavemInterface* interface() = 0;
};

// Binds the middleware plugin for the program's run.
//
// SEAM: the engine's adapter over the plugin binding (KavemMiddleware in
// engine/pipeline/kavem_middleware.h, over the binding CKeyMgrEx of crypto/) is not part of the
// tree yet. Until it is, this returns a binding whose every operation fails with the
// middleware's "not bound" code, so each job ends with the key library's text for it ("加密中间件
// 未加载，无法加解密！") instead of silently doing nothing. Replace the body of BindMiddleware()
// with the real binding when it lands; nothing else in the program changes.
std::unique_ptr<MiddlewareBinding> BindMiddleware();

// A middleware that refuses every operation with KAVEM_E_NOT_BOUND.
class UnboundMiddleware : public engine::Middleware {
  public:
    std::int32_t CreateEncryptTask(const std::string&, const std::string&,
                                   engine::TaskHandle* handle) override;
    std::int32_t AddRecipient(engine::TaskHandle, const std::string&) override;
    std::int32_t ExecuteTaskToFile(engine::TaskHandle, const std::string&) override;
    std::int32_t CreateDecryptTask(const std::string&, engine::TaskHandle* handle) override;
    std::int32_t ExecuteTaskToFileAndReport(engine::TaskHandle, const std::string&) override;
    std::int32_t AbortTask(engine::TaskHandle) override;
    void ReleaseTask(engine::TaskHandle) override {}
    void ShowError(std::int32_t code) override;
};

}  // namespace app
