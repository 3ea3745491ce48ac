// A PKCS#11 module for tests that forwards everything to the module named by
// ORVO_TEST_WRAPPED_PKCS11 (a copy of SoftHSM2, started with ORVO_TEST_WRAPPED_SOFTHSM2_CONF as
// its configuration so that it keeps tokens of its own) and adds what SoftHSM2 lacks: a PIN
// retry counter. After two wrong PINs in a row the token reports its final try, after three its
// PIN is locked and every login is refused, as a smart card does. With ORVO_TEST_NO_RAW_RSA set
// it refuses raw RSA (CKM_RSA_X_509), as many cards and HSMs do.
#include <dlfcn.h>
#include <p11-kit/pkcs11.h>

#include <cstdlib>
#include <mutex>
#include <string>

namespace {

constexpr int kTriesBeforeLock = 3;

std::mutex g_mutex;
CK_FUNCTION_LIST* g_wrapped = nullptr;
CK_FUNCTION_LIST g_own;
int g_wrongInARow = 0;

// SoftHSM2 reads SOFTHSM2_CONF when it starts: it is pointed at the wrapped store meanwhile.
CK_RV InitializeWithOwnStore(CK_VOID_PTR arguments) {
    const char* own = std::getenv("ORVO_TEST_WRAPPED_SOFTHSM2_CONF");
    const char* current = std::getenv("SOFTHSM2_CONF");
    std::string previous = current ? current : "";
    if (own != nullptr)
        setenv("SOFTHSM2_CONF", own, 1);
    CK_RV rv = g_wrapped->C_Initialize(arguments);
    {
        // Every test starts the module anew with tokens of its own: a fresh counter too.
        std::lock_guard lock(g_mutex);
        g_wrongInARow = 0;
    }
    if (own != nullptr) {
        if (current != nullptr)
            setenv("SOFTHSM2_CONF", previous.c_str(), 1);
        else
            unsetenv("SOFTHSM2_CONF");
    }
    return rv;
}

CK_RV CountingLogin(CK_SESSION_HANDLE session, CK_USER_TYPE user, CK_UTF8CHAR_PTR pin,
                    CK_ULONG length) {
    {
        std::lock_guard lock(g_mutex);
        if (user == CKU_USER && g_wrongInARow >= kTriesBeforeLock)
            return CKR_PIN_LOCKED;
    }
    CK_RV rv = g_wrapped->C_Login(session, user, pin, length);
    if (user == CKU_USER) {
        std::lock_guard lock(g_mutex);
        if (rv == CKR_PIN_INCORRECT && ++g_wrongInARow >= kTriesBeforeLock)
            rv = CKR_PIN_LOCKED;
        else if (rv == CKR_OK || rv == CKR_USER_ALREADY_LOGGED_IN)
            g_wrongInARow = 0;
    }
    return rv;
}

CK_RV DecryptInitWithoutRawRsa(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                               CK_OBJECT_HANDLE key) {
    if (mechanism != nullptr && mechanism->mechanism == CKM_RSA_X_509 &&
        std::getenv("ORVO_TEST_NO_RAW_RSA") != nullptr)
        return CKR_MECHANISM_INVALID;
    return g_wrapped->C_DecryptInit(session, mechanism, key);
}

CK_RV CountingTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO_PTR info) {
    CK_RV rv = g_wrapped->C_GetTokenInfo(slot, info);
    if (rv != CKR_OK)
        return rv;
    std::lock_guard lock(g_mutex);
    info->flags &=
        ~(CK_FLAGS{CKF_USER_PIN_COUNT_LOW} | CKF_USER_PIN_FINAL_TRY | CKF_USER_PIN_LOCKED);
    if (g_wrongInARow > 0)
        info->flags |= CKF_USER_PIN_COUNT_LOW;
    if (g_wrongInARow == kTriesBeforeLock - 1)
        info->flags |= CKF_USER_PIN_FINAL_TRY;
    if (g_wrongInARow >= kTriesBeforeLock)
        info->flags |= CKF_USER_PIN_LOCKED;
    return CKR_OK;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) CK_RV C_GetFunctionList(
    CK_FUNCTION_LIST_PTR_PTR list) {
    std::lock_guard lock(g_mutex);
    if (g_wrapped == nullptr) {
        const char* path = std::getenv("ORVO_TEST_WRAPPED_PKCS11");
        void* library = path ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
        auto get = library
                       ? reinterpret_cast<CK_C_GetFunctionList>(dlsym(library, "C_GetFunctionList"))
                       : nullptr;
        if (get == nullptr || get(&g_wrapped) != CKR_OK || g_wrapped == nullptr)
            return CKR_GENERAL_ERROR;
        g_own = *g_wrapped;
        g_own.C_Initialize = InitializeWithOwnStore;
        g_own.C_Login = CountingLogin;
        g_own.C_GetTokenInfo = CountingTokenInfo;
        g_own.C_DecryptInit = DecryptInitWithoutRawRsa;
    }
    *list = &g_own;
    return CKR_OK;
}
