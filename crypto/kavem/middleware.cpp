/*
 * Implements the middleware behind the C interface: a function table forwards each call to a
 * Middleware object, which keeps the callback table, the default common parameters and a map from
 * handles to tasks under one mutex. A caller creates a decrypt or encrypt task, may add recipients
 * to an encrypt task, then executes it once. The execution runs the file operation on the calling
 * thread, with a context that reports progress and asks the callbacks for a private key, and then
 * drops the handle. Every negative result is also stored per thread for GetLastFailure.
 */
#include "crypto/kavem/middleware.h"

#include <openssl/crypto.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "crypto/kavem/common_parameters.h"
#include "crypto/kavem/decrypt_operation.h"
#include "crypto/kavem/source_file.h"
#include "crypto/keylib/cert_identity.h"
#include "crypto/keylib/key_store.h"

namespace kavem {
namespace {

// The last failure of the calling thread; being thread_local, a failure on one thread never
// changes what another thread reads through GetLastFailure.
struct LastFailure {
    std::int32_t code = KAVEM_S_OK;
    std::string detail;
};
thread_local LastFailure lastFailure;

Middleware* Self(KavemInterface* self) {
    return Middleware::FromInterface(self);
}

// Entries follow the order of KavemInterfaceVtbl; the integer arguments of the two create calls
// are accepted but not passed on.
const KavemInterfaceVtbl kVtbl = {
    [](KavemInterface* self) { return Self(self)->AddRef(); },
    [](KavemInterface* self) { return Self(self)->Release(); },
    [](KavemInterface* self, const KavemCallbackTable* table) {
        return Self(self)->SetCallbackTable(table);
    },
    [](KavemInterface* self, const char* path, KavemCommonParameters* parameters) {
        return Self(self)->LoadCommonParameters(path, parameters);
    },
    [](KavemInterface* self, const char* path, std::int32_t, std::uint32_t* handle) {
        return Self(self)->CreateDecryptTask(path, handle);
    },
    [](KavemInterface* self, const char* ownIdentity, const char* path, std::int32_t, std::int32_t,
       std::int32_t, std::int32_t, std::int32_t, std::int32_t,
       std::uint32_t* handle) { return Self(self)->CreateEncryptTask(ownIdentity, path, handle); },
    [](KavemInterface* self, std::uint32_t handle, const char* identity,
       KavemCommonParameters parameters) {
        return Self(self)->AddRecipient(handle, identity, parameters);
    },
    [](KavemInterface* self, std::uint32_t handle, std::int32_t mode, const char* output) {
        return Self(self)->ExecuteTaskToFile(handle, mode, output);
    },
    [](KavemInterface* self, std::uint32_t handle, const char* output, std::int32_t* report) {
        return Self(self)->ExecuteTaskToFileAndReport(handle, output, report);
    },
    [](KavemInterface* self, std::uint32_t handle) { return Self(self)->AbortTask(handle); },
    [](KavemInterface* self, std::uint32_t handle) { return Self(self)->CloseTask(handle); },
    [](KavemInterface* self, std::int32_t* code, char* detail, std::uint32_t size) {
        return Self(self)->GetLastFailure(code, detail, size);
    },
};

// Records only failures (negative codes), so a later success leaves the previous failure readable;
// the code is returned unchanged so that callers can return Remember(...) directly.
std::int32_t Remember(std::int32_t code, const std::string& detail) {
    if (code < 0)
        lastFailure = {code, detail};
    return code;
}

// A key store over the folders named in the given parameters, built anew for each lookup.
keystore::KeyStore StoreOf(const KavemCommonParameters& parameters) {
    return keystore::KeyStore(parameters.keyFolder, parameters.certificateFolder);
}

// Splits a 64-bit count into the two 32-bit halves the progress callback takes: 5,000,000,000 is
// 0x12A05F200, so High gives 1 and Low gives 705032704.
std::int32_t High(std::uint64_t value) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value >> 32));
}
std::int32_t Low(std::uint64_t value) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value & 0xFFFFFFFFu));
}

}  // namespace

// The holder points back at this object so that FromInterface can find it from the interface
// pointer alone.
Middleware::Middleware() : interface_{{&kVtbl}, this} {}

Middleware* Middleware::FromInterface(KavemInterface* self) {
    // The cast is only meaningful for a pointer obtained from interface(); a pointer to any other
    // KavemInterface yields no valid owner.
    static_assert(std::is_standard_layout_v<Holder>);
    // The interface is the first member of a standard-layout holder.
    return reinterpret_cast<Holder*>(self)->owner;
}

// The count starts at 1 for the reference the factory hands out; it is atomic so references may be
// added and released from several threads.
std::uint32_t Middleware::AddRef() {
    return ++references_;
}

// Returns the count after the decrement; at zero the object deletes itself and only the local copy
// is returned.
std::uint32_t Middleware::Release() {
    std::uint32_t left = --references_;
    if (left == 0)
        delete this;  // the object was created by the factory with new
    return left;
}

std::int32_t Middleware::SetCallbackTable(const KavemCallbackTable* table) {
    std::lock_guard lock(mutex_);
    // A null table clears every callback, after which progress, key requests and identity creation
    // are skipped; the table is copied, so the caller's storage need not outlive the call.
    callbacks_ = table ? *table : KavemCallbackTable{};
    return KAVEM_S_OK;
}

// Returns a copy so that one run uses one consistent table even if SetCallbackTable is called
// meanwhile.
KavemCallbackTable Middleware::Callbacks() {
    std::lock_guard lock(mutex_);
    return callbacks_;
}

std::int32_t Middleware::LoadCommonParameters(const char* path, KavemCommonParameters* parameters) {
    if (path == nullptr || parameters == nullptr)
        return Remember(KAVEM_E_INVALID_ARGUMENT, "");
    // The parameters read are handed to the caller and also kept as the defaults that
    // CreateEncryptTask later uses.
    CommonParameterResult read = ReadCommonParameters(path);
    *parameters = read.parameters;
    std::lock_guard lock(mutex_);
    defaults_ = read.parameters;
    defaultsLoaded_ = true;
    return KAVEM_S_OK;
}

std::uint32_t Middleware::Register(std::shared_ptr<Task> task) {
    std::lock_guard lock(mutex_);
    // Skips 0, which stands for no handle, and any handle still open; after UINT32_MAX is handed
    // out nextHandle_ wraps to 0, so the next task gets 1 unless 1 is still open.
    while (nextHandle_ == 0 || tasks_.count(nextHandle_) != 0)
        ++nextHandle_;
    std::uint32_t handle = nextHandle_++;
    tasks_[handle] = std::move(task);
    return handle;
}

std::shared_ptr<Middleware::Task> Middleware::FindTask(std::uint32_t handle) {
    std::lock_guard lock(mutex_);
    auto found = tasks_.find(handle);
    // Returns a shared owner, so the task stays alive for this caller even if CloseTask erases it
    // from the map.
    return found == tasks_.end() ? nullptr : found->second;
}

void Middleware::Forget(std::uint32_t handle) {
    std::lock_guard lock(mutex_);
    tasks_.erase(handle);
}

std::int32_t Middleware::CreateDecryptTask(const char* path, std::uint32_t* handle) {
    if (path == nullptr || handle == nullptr)
        return Remember(KAVEM_E_INVALID_ARGUMENT, "");
    *handle = 0;
    std::uint64_t size = 0;
    // The source is only checked here (it must open as a regular file) and closed again; the task
    // keeps just the path.
    int fd = OpenSourceFile(path, size);
    if (fd < 0)
        return Remember(KAVEM_E_READ_SOURCE, path);
    close(fd);
    auto task = std::make_shared<Task>();
    task->kind = Kind::Decrypt;
    task->source = path;
    *handle = Register(std::move(task));
    return KAVEM_S_OK;
}

std::int32_t Middleware::CreateEncryptTask(const char* ownIdentity, const char* path,
                                           std::uint32_t* handle) {
    if (ownIdentity == nullptr || path == nullptr || handle == nullptr)
        return Remember(KAVEM_E_INVALID_ARGUMENT, "");
    *handle = 0;
    // The defaults are copied under the lock, so a concurrent LoadCommonParameters cannot change
    // them halfway through this call.
    KavemCommonParameters parameters;
    {
        std::lock_guard lock(mutex_);
        parameters = defaults_;
    }
    std::string identity = keystore::NormalizeIdentity(ownIdentity);
    // An implausible identity is reported as having no certificate, without asking the key
    // library.
    if (!keystore::IsPlausibleIdentity(identity))
        return Remember(KAVEM_E_NO_CERTIFICATE, ownIdentity);
    keystore::X509Ptr own = StoreOf(parameters).FindCertificate(identity);
    if (!own) {
        // A new user: the key library may create the identity now.
        KavemCallbackTable callbacks = Callbacks();
        std::int32_t status = 0;
        // Only a non-negative result with status 1 makes the store be searched again; a cancel is
        // passed on as KAVEM_E_CANCELLED, and any other outcome ends in KAVEM_E_NO_CERTIFICATE.
        if (callbacks.OnDefinePrivateKey != nullptr) {
            std::int32_t result =
                callbacks.OnDefinePrivateKey(0, identity.c_str(), parameters.keyFolder,
                                             parameters.certificateFolder, 0, 0, 0, 0, &status);
            if (result == KAVEM_E_CANCELLED)
                return Remember(KAVEM_E_CANCELLED, identity);
            if (result >= 0 && status == 1)
                own = StoreOf(parameters).FindCertificate(identity);
        }
        if (!own)
            return Remember(KAVEM_E_NO_CERTIFICATE, identity);
    }
    std::uint64_t size = 0;
    int fd = OpenSourceFile(path, size);
    if (fd < 0)
        return Remember(KAVEM_E_READ_SOURCE, path);
    close(fd);
    auto task = std::make_shared<Task>();
    task->kind = Kind::Encrypt;
    task->source = path;
    task->contentCipher = parameters.contentCipher;
    // The own identity is always the first recipient of an encrypt task.
    task->recipients.push_back({identity, std::move(own)});
    *handle = Register(std::move(task));
    return KAVEM_S_OK;
}

std::int32_t Middleware::AddRecipient(std::uint32_t handle, const char* identity,
                                      const KavemCommonParameters& parameters) {
    std::shared_ptr<Task> task = FindTask(handle);
    // Recipients can only be added to an encrypt task that has not started running.
    if (!task || task->kind != Kind::Encrypt || task->started)
        return Remember(KAVEM_E_INVALID_TASK, "");
    if (identity == nullptr)
        return Remember(KAVEM_E_INVALID_ARGUMENT, "");
    std::string email = keystore::NormalizeIdentity(identity);
    keystore::X509Ptr certificate;
    // An implausible identity skips the lookup and ends in KAVEM_E_NO_CERTIFICATE.
    if (keystore::IsPlausibleIdentity(email))
        certificate = StoreOf(parameters).FindCertificate(email);
    if (!certificate)
        return Remember(KAVEM_E_NO_CERTIFICATE, identity);
    std::lock_guard lock(mutex_);
    // Each call sets the task's cipher from its own parameters, even when the identity turns out
    // to be a duplicate, so the last call decides the cipher.
    task->contentCipher = parameters.contentCipher;
    for (const auto& recipient : task->recipients) {
        // Duplicates are found by comparing certificates, not identity strings, so two spellings
        // that find the same certificate count as one recipient.
        if (X509_cmp(recipient.certificate.get(), certificate.get()) == 0)
            return KAVEM_S_ALREADY_RECIPIENT;
    }
    task->recipients.push_back({email, std::move(certificate)});
    return KAVEM_S_OK;
}

std::int32_t Middleware::Run(std::uint32_t handle, Kind kind, const char* output,
                             int outputDescriptor) {
    std::shared_ptr<Task> task = FindTask(handle);
    // exchange marks the task started in the same step as the check, so of two executions of one
    // handle only one proceeds; the refused one leaves the task registered.
    if (!task || task->kind != kind || task->started.exchange(true))
        return Remember(KAVEM_E_INVALID_TASK, "");
    if (output == nullptr || *output == '\0')
        return Finish(handle, KAVEM_E_INVALID_ARGUMENT, "");
    KavemCallbackTable callbacks = Callbacks();

    TaskContext context;
    context.aborted = &task->aborted;
    context.bufferSize = bufferSize_;
    context.outputDescriptor = outputDescriptor;
    // Progress at stage changes, at the end, and otherwise about every 1/1000 of the total.
    std::int32_t lastStage = -1;
    std::uint64_t lastDone = 0;
    context.progress = [&](std::int32_t stage, std::uint64_t total, std::uint64_t done) {
        if (callbacks.OnProgress == nullptr)
            return;
        // With a total of 1,000,000 bytes the step is 1000, so within one stage a report goes out
        // only after 1000 more bytes; totals below 1000 give a step of 1 and report every change.
        std::uint64_t step = std::max<std::uint64_t>(total / 1000, 1);
        // A new stage, or done reaching total, is always reported.
        if (stage == lastStage && done != total && done - lastDone < step)
            return;
        lastStage = stage;
        lastDone = done;
        callbacks.OnProgress(handle, stage, High(total), Low(total), High(done), Low(done));
    };
    context.requirePrivateKey = [&](const std::string& file, KavemRecipientMatcher matcher,
                                    void* matcherContext, KavemPrivateKey* key) {
        // Without the callback no private key can be obtained.
        if (callbacks.OnRequirePrivateKey == nullptr)
            return KAVEM_E_NO_PRIVATE_KEY;
        std::int32_t status = 0;
        std::int32_t result = callbacks.OnRequirePrivateKey(
            handle, file.c_str(), matcher, matcherContext, KAVEM_KEY_FOR_DECRYPTION, key, &status);
        // A callback that succeeds but does not set status to 1 counts as having found no key.
        if (result >= 0 && status != 1)
            result = KAVEM_E_NO_PRIVATE_KEY;
        return result;
    };

    TaskOutcome outcome;
    if (kind == Kind::Encrypt) {
        std::vector<Recipient> recipients;
        {
            std::lock_guard lock(mutex_);
            // The recipients are copied under the lock, which AddRecipient also takes to append,
            // so the operation works on its own list without holding the lock.
            for (const auto& recipient : task->recipients)
                recipients.push_back(
                    {recipient.identity, keystore::ShareCertificate(recipient.certificate.get())});
        }
        EncryptRequest request{task->source, &recipients, task->contentCipher};
        outcome = EncryptFile(request, output, context);
    } else {
        outcome = DecryptFile(task->source, output, context);
    }
    // The code returned to the caller is the same one passed to OnProgressComplete.
    std::int32_t code = Finish(handle, outcome.code, outcome.detail);
    if (callbacks.OnProgressComplete != nullptr)
        callbacks.OnProgressComplete(handle, code, 0, 0, 0, 0, 0);
    return code;
}

std::int32_t Middleware::Finish(std::uint32_t handle, std::int32_t code,
                                const std::string& detail) {
    // The handle is dropped before the code is returned, so it is unusable after any execution,
    // successful or not.
    Forget(handle);
    return Remember(code, detail);
}

std::int32_t Middleware::ExecuteTaskToFile(std::uint32_t handle, std::int32_t mode,
                                           const char* output) {
    // In descriptor mode output holds a decimal descriptor number: "7" gives descriptor 7, while
    // "", "7x", "-1" or a value above INT_MAX are rejected.
    if (mode == KAVEM_EXECUTE_TO_DESCRIPTOR) {
        char* end = nullptr;
        const long descriptor = output != nullptr ? std::strtol(output, &end, 10) : -1;
        if (output == nullptr || *output == '\0' || *end != '\0' || descriptor < 0 ||
            descriptor > INT_MAX) {
            // A malformed request drops the task without running it.
            Forget(handle);
            return Remember(KAVEM_E_INVALID_ARGUMENT, "");
        }
        // Both modes execute only encrypt tasks; the descriptor text is still passed as output,
        // which Run only requires to be non-empty.
        return Run(handle, Kind::Encrypt, output, static_cast<int>(descriptor));
    }
    if (mode != KAVEM_EXECUTE_TO_FILE) {
        Forget(handle);
        return Remember(KAVEM_E_INVALID_ARGUMENT, "");
    }
    return Run(handle, Kind::Encrypt, output);
}

std::int32_t Middleware::ExecuteTaskToFileAndReport(std::uint32_t handle, const char* output,
                                                    std::int32_t* report) {
    // Decrypt tasks run only through this call; report becomes 1 on success and 0 on failure.
    std::int32_t code = Run(handle, Kind::Decrypt, output);
    if (report != nullptr)
        *report = code >= 0 ? 1 : 0;
    return code;
}

std::int32_t Middleware::AbortTask(std::uint32_t handle) {
    std::shared_ptr<Task> task = FindTask(handle);
    if (!task)
        return KAVEM_E_INVALID_TASK;
    // The running execution sees the flag through its context; the task stays registered until
    // that execution finishes.
    task->aborted = true;
    return KAVEM_S_OK;
}

std::int32_t Middleware::CloseTask(std::uint32_t handle) {
    std::shared_ptr<Task> task = FindTask(handle);
    if (!task)
        return KAVEM_E_INVALID_TASK;
    // A running execution is aborted as well; it holds its own shared pointer, so the task lives
    // on until it returns.
    task->aborted = true;
    Forget(handle);
    return KAVEM_S_OK;
}

std::int32_t Middleware::GetLastFailure(std::int32_t* code, char* detail, std::uint32_t size) {
    // Reads the calling thread's record; with no failure on this thread the code is KAVEM_S_OK and
    // the detail empty.
    if (code != nullptr)
        *code = lastFailure.code;
    if (detail != nullptr && size > 0) {
        // Copies at most size-1 bytes and always terminates: with size 4 and detail "abcdef" the
        // buffer gets "abc".
        std::size_t count = std::min<std::size_t>(lastFailure.detail.size(), size - 1);
        std::memcpy(detail, lastFailure.detail.data(), count);
        detail[count] = '\0';
    }
    return KAVEM_S_OK;
}

}  // namespace kavem
