#pragma once
#include <memory>

#include "crypto/kavem/kavem_api.h"
#include "crypto/key_mgr_ex.h"
#include "crypto/middleware_adapter.h"
#include "engine/pipeline/middleware.h"

namespace app {

// The crypto middleware the program's jobs call, and the interface handed to the key library.
// While no plugin is bound every operation returns KAVEM_E_NOT_BOUND.
class MiddlewareBinding {
  public:
    explicit MiddlewareBinding(crypto::CKeyMgrEx& binding)
        : binding_(binding), middleware_(binding) {}
    engine::Middleware& middleware() { return middleware_; }
    // nullptr while no middleware is bound.
    KavemInterface* interface() { return binding_.Interface(); }

  private:
    crypto::CKeyMgrEx& binding_;
    crypto::KeyMgrExMiddleware middleware_;
};

// Binds the middleware plugin (libkavem.so) for the program's run and gives it the common
// parameters of the data directory. When the plugin cannot be loaded the user has been told
// ("加载 libkavem.so 失败！" or "加载中间件失败！") and the binding returned refuses every
// operation with the middleware's "not bound" code, so each job ends with the key library's text
// for it instead of silently doing nothing.
std::unique_ptr<MiddlewareBinding> BindMiddleware();

}  // namespace app
