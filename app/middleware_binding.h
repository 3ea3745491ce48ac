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

// Binds the middleware plugin (libkavem.so) for the program's run and gives it the common
// parameters of the data directory. When the plugin cannot be loaded the user has been told
// ("加载 kavem.dll 失败！" or "加载中间件失败！") and the binding returned refuses every operation
// with the middleware's "not bound" code, so each job ends with the key library's text for it
// instead of silently doing nothing.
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
