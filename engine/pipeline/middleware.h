#pragma once
#include <cstdint>
#include <string>

#include "engine/messages.h"

namespace engine {

// Not one of the plugin's codes: a middleware without streaming output.
inline constexpr std::int32_t kCodeNoStreaming = static_cast<std::int32_t>(0x800A0FFFu);

// The crypto operations the pipelines call, in the middleware's argument order. Results are
// HRESULT-style: negative is a failure.
class Middleware {
  public:
    virtual ~Middleware() = default;
    virtual std::int32_t CreateEncryptTask(const std::string& ownIdentity, const std::string& path,
                                           TaskHandle* handle) = 0;
    virtual std::int32_t AddRecipient(TaskHandle handle, const std::string& identity) = 0;
    virtual std::int32_t ExecuteTaskToFile(TaskHandle handle, const std::string& outputPath) = 0;
    // Encrypts, writing the envelope in order to `descriptor` (a pipe) instead of a file; what
    // was written is complete only when this succeeds. The descriptor stays open. A middleware
    // that cannot answers kCodeNoStreaming and leaves the task as it was.
    virtual std::int32_t ExecuteTaskToDescriptor(TaskHandle handle, int descriptor) {
        (void)handle;
        (void)descriptor;
        return kCodeNoStreaming;
    }
    virtual std::int32_t CreateDecryptTask(const std::string& encryptedPath,
                                           TaskHandle* handle) = 0;
    virtual std::int32_t ExecuteTaskToFileAndReport(TaskHandle handle,
                                                    const std::string& outputPath) = 0;
    virtual std::int32_t AbortTask(TaskHandle handle) = 0;
    // Forgets a task that will not be executed.
    virtual void ReleaseTask(TaskHandle handle) = 0;
    // Shows the key library's text for a failure code (never called for "cancelled").
    virtual void ShowError(std::int32_t code) = 0;
};

// The middleware's results the pipelines act on; crypto/kavem/kavem_codes.h has them all.
// "The user cancelled"; never shown.
inline constexpr std::int32_t kCodeCancelled = static_cast<std::int32_t>(0x800A0204u);
// The output file cannot be created or written.
inline constexpr std::int32_t kCodeWriteOutput = static_cast<std::int32_t>(0x800A0308u);

}  // namespace engine
