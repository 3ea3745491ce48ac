// The middleware object behind KavemInterface: the callback table, the common parameters, the
// tasks and their execution. Executions run on the calling thread; AbortTask may come from any
// other thread and stops the execution at its next buffer.
#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "crypto/kavem/encrypt_operation.h"
#include "crypto/kavem/kavem_api.h"

namespace kavem {

// Owns itself through a reference count and is reached from C through the interface_ holder; the
// shared state below is guarded by mutex_, while a task's flags are atomic so AbortTask needs no
// lock.
class Middleware {
  public:
    Middleware();
    Middleware(const Middleware&) = delete;
    Middleware& operator=(const Middleware&) = delete;

    KavemInterface* interface() { return &interface_.iface; }
    static Middleware* FromInterface(KavemInterface* self);

    std::uint32_t AddRef();
    std::uint32_t Release();

    std::int32_t SetCallbackTable(const KavemCallbackTable* table);
    std::int32_t LoadCommonParameters(const char* path, KavemCommonParameters* parameters);
    std::int32_t CreateDecryptTask(const char* path, std::uint32_t* handle);
    std::int32_t CreateEncryptTask(const char* ownIdentity, const char* path,
                                   std::uint32_t* handle);
    std::int32_t AddRecipient(std::uint32_t handle, const char* identity,
                              const KavemCommonParameters& parameters);
    std::int32_t ExecuteTaskToFile(std::uint32_t handle, std::int32_t mode, const char* output);
    std::int32_t ExecuteTaskToFileAndReport(std::uint32_t handle, const char* output,
                                            std::int32_t* report);
    std::int32_t AbortTask(std::uint32_t handle);
    std::int32_t CloseTask(std::uint32_t handle);
    std::int32_t GetLastFailure(std::int32_t* code, char* detail, std::uint32_t size);

    // Bytes per read (tests use small buffers to see several progress steps).
    void SetBufferSize(std::size_t size) { bufferSize_ = size; }

  private:
    enum class Kind { Encrypt, Decrypt };
    // Shared between the map and any running execution, so closing a handle never frees a task
    // still in use.
    struct Task {
        Kind kind = Kind::Decrypt;
        std::string source;
        // The own identity first, then those added by AddRecipient; appended and copied only under
        // mutex_.
        std::vector<Recipient> recipients;
        int contentCipher = KAVEM_CIPHER_AES256_CBC;
        // Set by AbortTask or CloseTask from any thread; started is set once, by the first
        // execution.
        std::atomic<bool> aborted{false};
        std::atomic<bool> started{false};
    };

    std::shared_ptr<Task> FindTask(std::uint32_t handle);
    std::uint32_t Register(std::shared_ptr<Task> task);
    void Forget(std::uint32_t handle);
    KavemCallbackTable Callbacks();
    std::int32_t Finish(std::uint32_t handle, std::int32_t code, const std::string& detail);
    std::int32_t Run(std::uint32_t handle, Kind kind, const char* output,
                     int outputDescriptor = -1);

    // Standard layout with the interface first, which FromInterface relies on to get from the
    // interface pointer back to owner.
    struct Holder {
        KavemInterface iface;
        Middleware* owner;
    };
    Holder interface_;
    std::atomic<std::uint32_t> references_{1};
    std::mutex mutex_;
    KavemCallbackTable callbacks_{};
    KavemCommonParameters defaults_{};
    // Set by LoadCommonParameters; until then defaults_ stays value-initialised.
    bool defaultsLoaded_ = false;
    std::map<std::uint32_t, std::shared_ptr<Task>> tasks_;
    // The next handle to try; Register skips 0 and handles still in use.
    std::uint32_t nextHandle_ = 1;
    // One mebibyte by default, passed to each execution's context.
    std::size_t bufferSize_ = 1 << 20;
};

}  // namespace kavem
