/*
 * Binds the middleware plugin into one process-wide object and routes its callbacks back into the
 * program. Construction loads the library and asks its factory for an interface. Startup then
 * loads the common parameters, fills the callback table, publishes the object in activeBinding and
 * hands the table over, and the static callbacks reach the object only through activeBinding. Each
 * middleware operation copies the interface pointer under mutex_ and calls outside the lock.
 * Shutdown runs in the reverse order: it unpublishes the object, clears the middleware's table,
 * releases the interface and unloads the library.
 */
#include "crypto/key_mgr_ex.h"

#include "crypto/keylib/key_library.h"
#include "engine/messages.h"
#include "engine/thread_registry.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/router.h"

namespace crypto {
namespace {

// The binding whose callback table the middleware holds; callbacks reach it through this.
std::atomic<CKeyMgrEx*> activeBinding{nullptr};

// A null text is shown as an empty message, and the title argument is ignored.
int ShowKeyLibraryMessage(const char* text, const char*, unsigned flags) {
    return platform::ShowMessageBox(text ? text : "", flags);
}

// A decryption task's unlock scope is its group: a key unlocked for one file of a group stays
// unlocked for the group's other files and is forgotten when the group ends.
keylib::UnlockScope GroupOfTaskHandle(std::uint32_t taskHandle) {
    // Two lookups are needed: the handle gives the task, and the task gives its group.
    auto& registry = engine::CThreadMgrEx::Instance();
    return registry.GroupOfTask(registry.TaskOfHandle(taskHandle));
}

// Turning this off installs empty functions, so the key library gets no scope source and an ending
// group no longer ends any unlock scope.
void ScopeKeysToGroups(bool on) {
    keylib::SetUnlockScopeSource(on ? GroupOfTaskHandle
                                    : std::function<keylib::UnlockScope(std::uint32_t)>());
    engine::CThreadMgrEx::Instance().SetGroupEndedHook(
        on ? [](int groupId) { keylib::EndUnlockScope(groupId); } : std::function<void(int)>());
}

}  // namespace

CKeyMgrEx& CKeyMgrEx::Instance() {
    // Kept for the life of the process: callbacks may still arrive while other statics die.
    static CKeyMgrEx* instance = new CKeyMgrEx();
    return *instance;
}

CKeyMgrEx::CKeyMgrEx() : CKeyMgrEx(FindKavemLibrary()) {}

CKeyMgrEx::CKeyMgrEx(const std::string& pluginPath) : progressSink_(EngineProgressSink()) {
    // The key library's message box is installed whether or not the binding below succeeds.
    keylib::SetSpecialMessageBox(ShowKeyLibraryMessage);
    Bind(pluginPath);
}

CKeyMgrEx::~CKeyMgrEx() {
    Shutdown();
}

void CKeyMgrEx::Bind(const std::string& pluginPath) {
    // On failure interface_ stays null, so every later operation returns KAVEM_E_NOT_BOUND.
    if (!module_.Open(pluginPath)) {
        platform::ShowMessageBox("加载 libkavem.so 失败！");
        return;
    }
    KavemCreateInstanceFunction factory = module_.Factory();
    KavemInterface* created = nullptr;
    // The factory must both return a non-negative code and fill `created`. Otherwise the library
    // is unloaded, so that no library stays loaded without an interface.
    if (factory == nullptr || factory(KAVEM_API_VERSION, &created) < 0 || created == nullptr) {
        platform::ShowMessageBox("加载中间件失败！");
        module_.Close();
        return;
    }
    // This is written without the lock because Bind runs only from the constructor, before the
    // object is published.
    interface_ = created;
}

bool CKeyMgrEx::IsBound() const {
    std::lock_guard lock(mutex_);
    return interface_ != nullptr;
}

KavemInterface* CKeyMgrEx::Interface() const {
    std::lock_guard lock(mutex_);
    return interface_;
}

std::int32_t CKeyMgrEx::Startup(const std::string& commonSePath) {
    std::string path = commonSePath;
    if (path.empty())
        path = platform::JoinPath(platform::EnsureDataDirectory(), "common.se");
    KavemCommonParameters parameters{};
    // A failed load does not stop the callback table from being handed over. For example, if the
    // load returns -5 and the table call returns 0, Startup returns -5.
    std::int32_t result = LoadCommonParameters(path, &parameters);
    KavemCallbackTable table{};
    table.OnDeviceChange = OnDeviceChange;
    table.Unused1 = OnUnused;
    table.Unused2 = nullptr;
    table.OnDefineUserCert = OnDefineUserCert;
    table.OnRequireUserCert = OnRequireUserCert;
    table.OnRequireCommonParameter = OnRequireCommonParameter;
    table.OnRequirePrivateKey = OnRequirePrivateKey;
    table.OnDefinePrivateKey = OnDefinePrivateKey;
    table.OnProgress = OnProgress;
    table.OnProgressComplete = OnProgressComplete;
    {
        std::lock_guard lock(mutex_);
        callbacks_ = table;
    }
    // The object is published before the table reaches the middleware, so callbacks that arrive
    // during or right after SetCallbackTable already find it.
    activeBinding = this;
    ScopeKeysToGroups(true);
    std::int32_t tableResult = SetCallbackTable(&table);
    return result < 0 ? result : tableResult;
}

void CKeyMgrEx::Shutdown() {
    KavemInterface* released = nullptr;
    {
        std::lock_guard lock(mutex_);
        // From here on, new operations see a null interface. The pointer is released only after
        // the lock is dropped.
        released = interface_;
        interface_ = nullptr;
        common_.reset();
    }
    CKeyMgrEx* self = this;
    // The object is unpublished only when it is the one that is published, so shutting down
    // another instance leaves the live binding's hooks in place.
    if (activeBinding.compare_exchange_strong(self, nullptr))
        ScopeKeysToGroups(false);
    if (released != nullptr) {
        // The key library is given a null interface, and the middleware an empty callback table,
        // before Release runs.
        keylib::InitModual(0, nullptr);
        KavemCallbackTable none{};
        released->vtbl->SetCallbackTable(released, &none);
        released->vtbl->Release(released);
    }
    // The library is unloaded last, because the vtbl functions called above live in it.
    module_.Close();
}

std::int32_t CKeyMgrEx::SetCallbackTable(const KavemCallbackTable* table) {
    KavemInterface* api = Interface();
    return api ? api->vtbl->SetCallbackTable(api, table) : KAVEM_E_NOT_BOUND;
}

std::int32_t CKeyMgrEx::LoadCommonParameters(const std::string& path,
                                             KavemCommonParameters* parameters) {
    KavemInterface* api = Interface();
    if (api == nullptr)
        return KAVEM_E_NOT_BOUND;
    KavemCommonParameters loaded{};
    std::int32_t result = api->vtbl->LoadCommonParameters(api, path.c_str(), &loaded);
    if (result >= 0) {
        std::lock_guard lock(mutex_);
        common_ = loaded;
    }
    if (parameters != nullptr)
        *parameters = loaded;
    return result;
}

std::int32_t CKeyMgrEx::CreateDecryptTask(const std::string& encryptedPath, std::int32_t reserved,
                                          std::uint32_t* taskHandle) {
    KavemInterface* api = Interface();
    if (api == nullptr)
        return KAVEM_E_NOT_BOUND;
    return api->vtbl->CreateDecryptTask(api, encryptedPath.c_str(), reserved, taskHandle);
}

std::int32_t CKeyMgrEx::CreateEncryptTask(const std::string& ownIdentity, const std::string& path,
                                          std::int32_t reserved0, std::int32_t constant8,
                                          std::int32_t constant128, std::int32_t constant18,
                                          std::int32_t constant1, std::int32_t reserved1,
                                          std::uint32_t* taskHandle) {
    KavemInterface* api = Interface();
    if (api == nullptr)
        return KAVEM_E_NOT_BOUND;
    std::int32_t result =
        api->vtbl->CreateEncryptTask(api, ownIdentity.c_str(), path.c_str(), reserved0, constant8,
                                     constant128, constant18, constant1, reserved1, taskHandle);
    // The code is recorded even on failure, for LastCreateEncryptResult.
    lastCreateEncrypt_ = result;
    return result;
}

std::int32_t CKeyMgrEx::AddRecipient(std::uint32_t taskHandle, const std::string& identity) {
    KavemInterface* api = nullptr;
    std::optional<KavemCommonParameters> parameters;
    {
        std::lock_guard lock(mutex_);
        api = interface_;
        // The interface and the parameters are copied under one lock, so they come from the same
        // binding state.
        parameters = common_;
    }
    if (api == nullptr)
        return KAVEM_E_NOT_BOUND;
    // The parameters are empty until a LoadCommonParameters call succeeds.
    if (!parameters)
        return -1;
    return api->vtbl->AddRecipient(api, taskHandle, identity.c_str(), *parameters);
}

std::int32_t CKeyMgrEx::ExecuteTaskToFile(std::uint32_t taskHandle, std::int32_t mode,
                                          const std::string& outputPath) {
    KavemInterface* api = Interface();
    if (api == nullptr)
        return KAVEM_E_NOT_BOUND;
    return api->vtbl->ExecuteTaskToFile(api, taskHandle, mode, outputPath.c_str());
}

std::int32_t CKeyMgrEx::ExecuteTaskToFileAndReport(std::uint32_t taskHandle,
                                                   const std::string& outputPath,
                                                   std::int32_t* report) {
    KavemInterface* api = Interface();
    if (api == nullptr)
        return KAVEM_E_NOT_BOUND;
    std::int32_t ignored = 0;
    // The middleware always receives a writable pointer: a null `report` is replaced by a local
    // that is then discarded.
    return api->vtbl->ExecuteTaskToFileAndReport(api, taskHandle, outputPath.c_str(),
                                                 report ? report : &ignored);
}

std::int32_t CKeyMgrEx::AbortTask(std::uint32_t taskHandle) {
    KavemInterface* api = Interface();
    if (api == nullptr)
        return KAVEM_E_NOT_BOUND;
    return api->vtbl->AbortTask(api, taskHandle);
}

std::int32_t CKeyMgrEx::CloseTask(std::uint32_t taskHandle) {
    KavemInterface* api = Interface();
    if (api == nullptr)
        return KAVEM_E_NOT_BOUND;
    return api->vtbl->CloseTask(api, taskHandle);
}

std::optional<KavemCommonParameters> CKeyMgrEx::CommonParameters() const {
    std::lock_guard lock(mutex_);
    return common_;
}

KavemCallbackTable CKeyMgrEx::CallbackTable() const {
    std::lock_guard lock(mutex_);
    return callbacks_;
}

void CKeyMgrEx::SetTransferResult(std::uint8_t first, std::uint8_t second) {
    transferResult_[0] = first;
    transferResult_[1] = second;
}

std::uint8_t CKeyMgrEx::TransferResult(int index) const {
    // Any index other than 0 or 1 gives 0 instead of reading outside the array.
    return index == 0 || index == 1 ? transferResult_[index].load() : 0;
}

void CKeyMgrEx::SetKeysChangedTarget(std::function<platform::WindowId()> target) {
    std::lock_guard lock(mutex_);
    keysChangedTarget_ = std::move(target);
}

void CKeyMgrEx::SetProgressSink(ProgressSink sink) {
    std::lock_guard lock(mutex_);
    progressSink_ = std::move(sink);
}

std::int32_t CKeyMgrEx::OnDeviceChange(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t value) {
    // The key library is told of the device change even when no binding is published.
    keylib::DoDeviceChange(0, value);
    CKeyMgrEx* binding = activeBinding.load();
    if (binding == nullptr)
        return 0;
    std::function<platform::WindowId()> target;
    {
        std::lock_guard lock(binding->mutex_);
        target = binding->keysChangedTarget_;
    }
    // The target is copied under the lock and called outside it. The message is posted only when
    // it names a window other than 0.
    platform::WindowId page = target ? target() : 0;
    if (page != 0)
        platform::PostMessage(page, engine::kWmKeysChanged);
    return 0;
}

std::int32_t CKeyMgrEx::OnUnused(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) {
    return 0;
}

std::int32_t CKeyMgrEx::OnDefineUserCert(intptr_t, intptr_t, intptr_t, intptr_t) {
    platform::ShowMessageBox("OnDefineUserCert！");
    return 0;
}

std::int32_t CKeyMgrEx::OnRequireUserCert(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                                          intptr_t) {
    platform::ShowMessageBox("OnRequireUserCert！");
    return 0;
}

std::int32_t CKeyMgrEx::OnRequireCommonParameter(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                                                 intptr_t) {
    platform::ShowMessageBox("OnRequireCommonParameter！");
    return 0;
}

std::int32_t CKeyMgrEx::OnRequirePrivateKey(std::uint32_t taskHandle, const char* text,
                                            KavemRecipientMatcher matcher, void* matcherContext,
                                            std::int32_t flags, KavemPrivateKey* key,
                                            std::int32_t* status) {
    CKeyMgrEx* binding = activeBinding.load();
    // The key library is handed the current interface before each request, a null one once
    // Shutdown has unpublished the binding.
    keylib::InitModual(0, binding ? binding->Interface() : nullptr);
    return keylib::CallRequirePrivateKey(taskHandle, text, matcher, matcherContext, flags, key,
                                         status);
}

std::int32_t CKeyMgrEx::OnDefinePrivateKey(std::uint32_t taskHandle, const char* identity,
                                           const char* keyFolder, const char* certificateFolder,
                                           intptr_t a, intptr_t b, intptr_t c, intptr_t d,
                                           std::int32_t* status) {
    CKeyMgrEx* binding = activeBinding.load();
    keylib::InitModual(0, binding ? binding->Interface() : nullptr);
    return keylib::CallDefinePrivateKey(taskHandle, identity, keyFolder, certificateFolder, a, b, c,
                                        d, status);
}

std::int32_t CKeyMgrEx::OnProgress(std::uint32_t taskHandle, std::int32_t stage,
                                   std::int32_t totalHigh, std::int32_t totalLow,
                                   std::int32_t doneHigh, std::int32_t doneLow) {
    CKeyMgrEx* binding = activeBinding.load();
    ProgressSink sink;
    if (binding != nullptr) {
        std::lock_guard lock(binding->mutex_);
        sink = binding->progressSink_;
    } else {
        // With no published binding, records still reach the engine through its default sink. The
        // sink is called outside the lock in both cases.
        sink = EngineProgressSink();
    }
    return ForwardProgress(sink, taskHandle, stage, totalHigh, totalLow, doneHigh, doneLow);
}

std::int32_t CKeyMgrEx::OnProgressComplete(std::uint32_t, std::int32_t, intptr_t, intptr_t,
                                           intptr_t, intptr_t, intptr_t) {
    return 0;  // the reason code is only of interest to a trace, which is written nowhere
}

}  // namespace crypto
