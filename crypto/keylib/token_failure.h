// How a private-key operation on a token reports its failure through OpenSSL's error queue, so
// that the middleware (which only sees an EVP_PKEY) can tell a removed token from a damaged file.
#pragma once
#include <openssl/err.h>

namespace keystore {

inline constexpr int kTokenErrorLibrary = ERR_LIB_USER;

enum class TokenFailure : int {
    None = 0,
    Removed = 101,          // the token or its reader is gone
    OperationFailed = 102,  // the token refused the operation
};

inline void RaiseTokenFailure(TokenFailure failure) {
    ERR_raise(kTokenErrorLibrary, static_cast<int>(failure));
}

// Empties this thread's error queue and tells the token failure it held (Removed before
// OperationFailed), or None.
inline TokenFailure TakeTokenFailure() {
    TokenFailure found = TokenFailure::None;
    while (unsigned long code = ERR_get_error()) {
        if (ERR_GET_LIB(code) != kTokenErrorLibrary)
            continue;
        int reason = ERR_GET_REASON(code);
        if (reason == static_cast<int>(TokenFailure::Removed))
            found = TokenFailure::Removed;
        else if (reason == static_cast<int>(TokenFailure::OperationFailed) &&
                 found == TokenFailure::None)
            found = TokenFailure::OperationFailed;
    }
    return found;
}

}  // namespace keystore
