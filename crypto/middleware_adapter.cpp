/*
 * Adapts the engine's middleware interface onto the CKeyMgrEx binding. Each method forwards one
 * call and adds the fixed KAVEM argument or mode constant that the engine never passes. The
 * static_asserts stop the build if the engine's copies of the cancel and write-output codes or the
 * four stage numbers drift from the plugin's values. Return codes pass back to the engine
 * unchanged, except where the binding writes an extra out value that is dropped.
 */
#include "crypto/middleware_adapter.h"

#include "crypto/kavem/kavem_api.h"
#include "crypto/kavem/kavem_codes.h"
#include "crypto/keylib/key_library.h"
#include "engine/messages.h"

namespace crypto {

// The engine names the middleware's codes and stages it acts on; they are the plugin's.
static_assert(engine::kCodeCancelled == KAVEM_E_CANCELLED);
static_assert(engine::kCodeWriteOutput == KAVEM_E_WRITE_OUTPUT);
static_assert(engine::kStageEncryptPrepare == KAVEM_STAGE_ENCRYPT_PREPARE);
static_assert(engine::kStageEncryptData == KAVEM_STAGE_ENCRYPT_DATA);
static_assert(engine::kStageDecryptPrepare == KAVEM_STAGE_DECRYPT_PREPARE);
static_assert(engine::kStageDecryptData == KAVEM_STAGE_DECRYPT_DATA);

std::int32_t KeyMgrExMiddleware::CreateEncryptTask(const std::string& ownIdentity,
                                                   const std::string& path,
                                                   engine::TaskHandle* handle) {
    // The engine supplies only the own identity and the path; the fixed encryption arguments are
    // added here for every task.
    return binding_.CreateEncryptTask(ownIdentity, path, KAVEM_ENCRYPT_FIXED_ARGUMENTS, handle);
}

std::int32_t KeyMgrExMiddleware::AddRecipient(engine::TaskHandle handle,
                                              const std::string& identity) {
    return binding_.AddRecipient(handle, identity);
}

std::int32_t KeyMgrExMiddleware::ExecuteTaskToFile(engine::TaskHandle handle,
                                                   const std::string& outputPath) {
    return binding_.ExecuteTaskToFile(handle, KAVEM_EXECUTE_TO_FILE, outputPath);
}

// Reuses the binding's file execution in descriptor mode, with the descriptor number passed as
// text (descriptor 7 goes in as "7").
std::int32_t KeyMgrExMiddleware::ExecuteTaskToDescriptor(engine::TaskHandle handle,
                                                         int descriptor) {
    return binding_.ExecuteTaskToFile(handle, KAVEM_EXECUTE_TO_DESCRIPTOR,
                                      std::to_string(descriptor));
}

std::int32_t KeyMgrExMiddleware::CreateDecryptTask(const std::string& encryptedPath,
                                                   engine::TaskHandle* handle) {
    // KAVEM_RESERVED fills the binding's reserved argument; the engine has no value for it.
    return binding_.CreateDecryptTask(encryptedPath, KAVEM_RESERVED, handle);
}

std::int32_t KeyMgrExMiddleware::ExecuteTaskToFileAndReport(engine::TaskHandle handle,
                                                            const std::string& outputPath) {
    // The binding also reports a value through this out parameter; it is discarded, so the engine
    // sees only the returned code.
    std::int32_t ignored = 0;
    return binding_.ExecuteTaskToFileAndReport(handle, outputPath, &ignored);
}

std::int32_t KeyMgrExMiddleware::AbortTask(engine::TaskHandle handle) {
    return binding_.AbortTask(handle);
}

// Maps to the binding's CloseTask, whose result is not passed on.
void KeyMgrExMiddleware::ReleaseTask(engine::TaskHandle handle) {
    binding_.CloseTask(handle);
}

void KeyMgrExMiddleware::ShowError(std::int32_t code) {
    // Hands the code to the key library's GetKAVEMError; its return value is dropped.
    keylib::GetKAVEMError(code);
}

}  // namespace crypto
