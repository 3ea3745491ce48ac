// The one symbol libkavem.so exports.
#include <new>

#include "crypto/kavem/middleware.h"

extern "C" __attribute__((visibility("default"))) int32_t KavemCreateInstance(
    uint32_t apiVersion, KavemInterface** instance) {
    if (instance == nullptr)
        return KAVEM_E_INVALID_ARGUMENT;
    *instance = nullptr;
    if (apiVersion != KAVEM_API_VERSION)
        return KAVEM_E_INVALID_ARGUMENT;
    // Ownership passes to the caller, who ends it with Release.
    auto* middleware = new (std::nothrow) kavem::Middleware();
    if (middleware == nullptr)
        return KAVEM_E_OUT_OF_MEMORY;
    *instance = middleware->interface();
    return KAVEM_S_OK;
}
