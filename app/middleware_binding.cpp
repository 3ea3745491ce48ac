#include "app/middleware_binding.h"

#include "platform/paths.h"

namespace app {

std::unique_ptr<MiddlewareBinding> BindMiddleware() {
    crypto::CKeyMgrEx& binding = crypto::CKeyMgrEx::Instance();
    if (binding.IsBound()) {
        // The data directory is prepared after the binding; its common parameters are read from
        // where it will be (a missing file gives the defaults), without creating it here, so
        // that a first start is still recognised as one.
        binding.Startup(platform::JoinPath(platform::DataDirectory(), "common.se"));
    }
    return std::make_unique<MiddlewareBinding>(binding);
}

}  // namespace app
