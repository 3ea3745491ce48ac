// CKeyMgrEx: the program's one binding of the crypto middleware plugin. It loads libkavem.so
// (see kavem_module.h), keeps the only interface pointer, the common parameters of "common.se"
// and the callback table, and offers the middleware's operations in their argument order. With
// no middleware bound every operation returns 0x80020009 without calling anything.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "crypto/kavem/kavem_api.h"
#include "crypto/kavem_module.h"
#include "crypto/progress_forwarding.h"
#include "platform/message.h"

namespace crypto {

class CKeyMgrEx {
  public:
    // The process-wide binding, created on first use and kept for the life of the process.
    static CKeyMgrEx& Instance();

    // Binds the plugin found by FindKavemLibrary().
    CKeyMgrEx();
    // Binds the plugin at `pluginPath` ("" = none). On failure a message box says so
    // ("加载 libkavem.so 失败！" when the file cannot be loaded, "加载中间件失败！" when it has no
    // usable factory) and the object stays unbound.
    explicit CKeyMgrEx(const std::string& pluginPath);
    ~CKeyMgrEx();
    CKeyMgrEx(const CKeyMgrEx&) = delete;
    CKeyMgrEx& operator=(const CKeyMgrEx&) = delete;

    bool IsBound() const;
    // The interface pointer (null when unbound), for the key library's InitModual.
    KavemInterface* Interface() const;

    // Loads "common.se" from the data directory (`commonSePath` overrides it), fills the
    // callback table and hands it to the middleware. Returns the first failure or 0.
    std::int32_t Startup(const std::string& commonSePath = "");
    // Drops the binding: releases the interface, unloads the library, clears the parameters.
    void Shutdown();

    std::int32_t SetCallbackTable(const KavemCallbackTable* table);
    std::int32_t LoadCommonParameters(const std::string& path, KavemCommonParameters* parameters);
    std::int32_t CreateDecryptTask(const std::string& encryptedPath, std::int32_t reserved,
                                   std::uint32_t* taskHandle);
    std::int32_t CreateEncryptTask(const std::string& ownIdentity, const std::string& path,
                                   std::int32_t reserved0, std::int32_t constant8,
                                   std::int32_t constant128, std::int32_t constant18,
                                   std::int32_t constant1, std::int32_t reserved1,
                                   std::uint32_t* taskHandle);
    // Passes the common parameters; -1 without calling when they are empty.
    std::int32_t AddRecipient(std::uint32_t taskHandle, const std::string& identity);
    std::int32_t ExecuteTaskToFile(std::uint32_t taskHandle, std::int32_t mode,
                                   const std::string& outputPath);
    std::int32_t ExecuteTaskToFileAndReport(std::uint32_t taskHandle, const std::string& outputPath,
                                            std::int32_t* report);
    std::int32_t AbortTask(std::uint32_t taskHandle);
    // Forgets a task that will not be executed.
    std::int32_t CloseTask(std::uint32_t taskHandle);

    std::optional<KavemCommonParameters> CommonParameters() const;
    KavemCallbackTable CallbackTable() const;
    std::int32_t LastCreateEncryptResult() const { return lastCreateEncrypt_; }

    // The two transfer-result bytes of the FTP batch (1 = the last batch succeeded).
    void SetTransferResult(std::uint8_t first, std::uint8_t second);
    std::uint8_t TransferResult(int index) const;

    // Where engine::kWmKeysChanged goes when the key devices change: the own-identity settings page
    // while the main window exists, else 0. Filled by the application.
    void SetKeysChangedTarget(std::function<platform::WindowId()> target);
    // Where progress records go (the engine's registry and router unless replaced).
    void SetProgressSink(ProgressSink sink);

    // The ten callbacks; public so that they can be tested as the middleware calls them.
    static std::int32_t OnDeviceChange(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t value);
    static std::int32_t OnUnused(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);
    static std::int32_t OnDefineUserCert(intptr_t, intptr_t, intptr_t, intptr_t);
    static std::int32_t OnRequireUserCert(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                                          intptr_t);
    static std::int32_t OnRequireCommonParameter(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                                                 intptr_t);
    static std::int32_t OnRequirePrivateKey(std::uint32_t taskHandle, const char* text,
                                            KavemRecipientMatcher matcher, void* matcherContext,
                                            std::int32_t flags, KavemPrivateKey* key,
                                            std::int32_t* status);
    static std::int32_t OnDefinePrivateKey(std::uint32_t taskHandle, const char* identity,
                                           const char* keyFolder, const char* certificateFolder,
                                           intptr_t, intptr_t, intptr_t, intptr_t,
                                           std::int32_t* status);
    static std::int32_t OnProgress(std::uint32_t taskHandle, std::int32_t stage,
                                   std::int32_t totalHigh, std::int32_t totalLow,
                                   std::int32_t doneHigh, std::int32_t doneLow);
    static std::int32_t OnProgressComplete(std::uint32_t taskHandle, std::int32_t reason, intptr_t,
                                           intptr_t, intptr_t, intptr_t, intptr_t);

  private:
    void Bind(const std::string& pluginPath);

    mutable std::mutex mutex_;
    KavemModule module_;
    KavemInterface* interface_ = nullptr;
    std::optional<KavemCommonParameters> common_;
    KavemCallbackTable callbacks_{};
    std::atomic<std::int32_t> lastCreateEncrypt_{0};
    std::atomic<std::uint8_t> transferResult_[2] = {0, 0};
    std::function<platform::WindowId()> keysChangedTarget_;
    ProgressSink progressSink_;
};

}  // namespace crypto
