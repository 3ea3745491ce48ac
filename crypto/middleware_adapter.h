// The engine's view of the middleware (engine/pipeline/middleware.h), served by CKeyMgrEx with
// the constants the pipelines pass, and failures shown by the key library.
#pragma once
#include "crypto/key_mgr_ex.h"
#include "engine/pipeline/middleware.h"

namespace crypto {

// Engine::Middleware served by a CKeyMgrEx; the engine calls it through the base interface and
// never touches the binding.
class KeyMgrExMiddleware : public engine::Middleware {
  public:
    // With no argument the CKeyMgrEx singleton is bound; another binding can be passed in its
    // place.
    explicit KeyMgrExMiddleware(CKeyMgrEx& binding = CKeyMgrEx::Instance()) : binding_(binding) {}

    std::int32_t CreateEncryptTask(const std::string& ownIdentity, const std::string& path,
                                   engine::TaskHandle* handle) override;
    std::int32_t AddRecipient(engine::TaskHandle handle, const std::string& identity) override;
    std::int32_t ExecuteTaskToDescriptor(engine::TaskHandle handle, int descriptor) override;
    std::int32_t ExecuteTaskToFile(engine::TaskHandle handle,
                                   const std::string& outputPath) override;
    std::int32_t CreateDecryptTask(const std::string& encryptedPath,
                                   engine::TaskHandle* handle) override;
    std::int32_t ExecuteTaskToFileAndReport(engine::TaskHandle handle,
                                            const std::string& outputPath) override;
    std::int32_t AbortTask(engine::TaskHandle handle) override;
    void ReleaseTask(engine::TaskHandle handle) override;
    void ShowError(std::int32_t code) override;

  private:
    // Held by reference and not owned, so the binding must outlive this adapter.
    CKeyMgrEx& binding_;
};

}  // namespace crypto
