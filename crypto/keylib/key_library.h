// The key library: own identities, their passwords, the table of private keys and the texts of
// middleware failures. The functions and their arguments are those the program calls; all are
// safe to call from any thread.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "crypto/kavem/kavem_api.h"
#include "crypto/keylib/cell_table.h"
#include "crypto/keylib/key_library_hooks.h"

namespace keylib {

// Shows the library's messages: (text, title, flags) → button code.
using SpecialMessageBox = int (*)(const char* text, const char* title, unsigned flags);

int SetSpecialMessageBox(SpecialMessageBox function);

// The middleware the library works with (its last failure details name files and
// identities). Pass nullptr before the middleware goes away.
int InitModual(int reserved, KavemInterface* middleware);

// The common data folder: own identities live in its "keys/", certificates in "certs/". The
// folder is created when missing. Until this is called the data directory is used.
int SetComonseFilePath(const std::string& folder);

// A PKCS#11 module file to use besides those p11-kit has registered ("" for none).
void SetTokenModulePath(const std::string& path);

// The prompt file whose lines may replace the built-in failure texts.
int SetConfigFilePath(const std::string& path);

// 1: an unlocked key stays unlocked for the program's run; 0: the password is asked at every
// decryption (and keys unlocked for the run are forgotten now).
int SetDecEnabled(int enabled);

// An unlock scope is one decryption the user started: a group of files. A key unlocked for a
// task of a scope stays unlocked for the other tasks of that scope, whatever SetDecEnabled
// says, until the scope ends. Unlocked keys live in OpenSSL's secure heap (locked against
// swapping, wiped when freed).
using UnlockScope = std::int64_t;
inline constexpr UnlockScope kNoUnlockScope = 0;

// Tells the library the scope of a middleware task (kNoUnlockScope: none, the key is asked
// for that task alone unless it is unlocked for the run). Called while a key is required.
void SetUnlockScopeSource(std::function<UnlockScope(std::uint32_t taskHandle)> source);

// Forgets the keys held only for the scope. Tasks that were handed a key keep their own
// reference until they free it.
void EndUnlockScope(UnlockScope scope);

// With a matcher (from the middleware's OnRequirePrivateKey): finds the own identity that is a
// recipient, asks its password (up to three attempts) and hands the key over. Key files come
// first; without one, identities on tokens are asked for their PIN the same way, and the key
// handed over then works on the token.
// Without a matcher and task handle 0 (from the own-identity settings page): `text` is the
// identity; its key is unlocked, or when it has none the user is offered a new one.
// Returns 0 or a middleware failure code; *status is 1 on success.
std::int32_t CallRequirePrivateKey(std::uint32_t taskHandle, const char* text,
                                   KavemRecipientMatcher matcher, void* matcherContext,
                                   std::int32_t flags, KavemPrivateKey* key, std::int32_t* status);

// The middleware found no certificate for the own identity: offers to create the identity in
// the given folders (or the library's own when they are empty). *status is 1 when the identity
// exists afterwards.
std::int32_t CallDefinePrivateKey(std::uint32_t taskHandle, const char* identity,
                                  const char* keyFolder, const char* certificateFolder, intptr_t,
                                  intptr_t, intptr_t, intptr_t, std::int32_t* status);

// Key files or tokens may have come or gone: forgets unlocked keys whose file is gone or
// whose token was found removed, and lists the tokens afresh next time.
int DoDeviceChange(int reserved, intptr_t value);

// The table of own identities, at most maxRows rows of 11 columns (see private_key_list.h):
// 0 usable (int), 1 identity, 2 common name, 3 key file or, for a key on a token, its pkcs11: URI,
// 4 key kind (1 RSA, 2 EC), 5 key bits, 6 unlocked now (int), 7 valid from and 8 valid until (days
// since 1970), 9 valid now (int), 10 issuer. `table` receives an array of cells [column][row].
std::int32_t GetAllSpecPrivates(std::int32_t maxRows, std::int32_t reserved, Cell* table);

// The key management window (through the hook).
int PrivateSetup(int reserved0, int reserved1);

// Opens the maker's page (through the hook).
int GotoTarnwickLink(const std::string& application, const std::string& page,
                     const std::string& identity);

// Shows the text of a middleware failure, never for KAVEM_E_CANCELLED. Returns the button code,
// or 0 when nothing was shown. The two reserved arguments are always 1 and 0.
inline constexpr int kErrorReserved0 = 1;
inline constexpr int kErrorReserved1 = 0;
int GetKAVEMError(std::int32_t code, int reserved0 = kErrorReserved0,
                  int reserved1 = kErrorReserved1);

}  // namespace keylib
