#include "crypto/middleware_adapter.h"

#include "crypto/keylib/key_library.h"

namespace crypto {

std::int32_t KeyMgrExMiddleware::CreateEncryptTask(const std::string& ownIdentity,
                                                   const std::string& path,
                                                   engine::TaskHandle* handle) {
    return binding_.CreateEncryptTask(ownIdentity, path, 0, 8, 128, 18, 1, 0, handle);
}

std::int32_t KeyMgrExMiddleware::AddRecipient(engine::TaskHandle handle,
                                              const std::string& identity) {
    return binding_.AddRecipient(handle, identity);
}

std::int32_t KeyMgrExMiddleware::ExecuteTaskToFile(engine::TaskHandle handle,
                                                   const std::string& outputPath) {
    return binding_.ExecuteTaskToFile(handle, 1, outputPath);
}

std::int32_t KeyMgrExMiddleware::CreateDecryptTask(const std::string& encryptedPath,
                                                   engine::TaskHandle* handle) {
    return binding_.CreateDecryptTask(encryptedPath, 0, handle);
}

std::int32_t KeyMgrExMiddleware::ExecuteTaskToFileAndReport(engine::TaskHandle handle,
                                                            const std::string& outputPath) {
    std::int32_t ignored = 0;
    return binding_.ExecuteTaskToFileAndReport(handle, outputPath, &ignored);
}

std::int32_t KeyMgrExMiddleware::AbortTask(engine::TaskHandle handle) {
    return binding_.AbortTask(handle);
}

void KeyMgrExMiddleware::ReleaseTask(engine::TaskHandle handle) {
    binding_.CloseTask(handle);
}

void KeyMgrExMiddleware::ShowError(std::int32_t code) {
    keylib::GetKAVEMError(code, 1, 0);
}

}  // namespace crypto
