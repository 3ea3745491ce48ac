// SoftHSM2 tokens for tests: a private SOFTHSM2_CONF and token folder in a temporary folder,
// tokens initialised with softhsm2-util and identities written onto them with pkcs11-tool, as
// a user would do with a real card. The process environment points at them while the object
// lives; the key library's modules are reloaded on both ends so that they see exactly these
// tokens.
#pragma once
#include <filesystem>
#include <string>

#include "tests/crypto/crypto_fixtures.h"
#include "tests/support/temp_dir.h"

namespace cryptotest {

class SoftHsmTokens {
  public:
    SoftHsmTokens();
    ~SoftHsmTokens();
    SoftHsmTokens(const SoftHsmTokens&) = delete;
    SoftHsmTokens& operator=(const SoftHsmTokens&) = delete;

    // softhsm2-util, pkcs11-tool and the SoftHSM module are all there.
    static bool Available();
    static std::string ModulePath();

    // Where a token is kept: seen by the SoftHSM2 module p11-kit has registered, or only by the
    // module PrivateModule() gives (which the test names in the configuration).
    enum class Store { Registered, Private };

    // A new token with the user PIN `pin` (security officer PIN "87654321").
    bool InitToken(const std::string& label, const std::string& pin,
                   Store store = Store::Registered);
    // Writes the identity's key and certificate with the object id `idHex` (two hex digits).
    bool Import(const std::string& label, const std::string& pin, const PeerIdentity& identity,
                const std::string& idHex, Store store = Store::Registered);

    // A module file that shows only the private store's tokens: the PIN-counting module in
    // front of a copy of SoftHSM2 (a copy, so that it is not the registered module's instance).
    // `pinCounter` is the built test module. Empty when it cannot be made.
    std::string PrivateModule(const std::string& pinCounter);

    const std::filesystem::path& folder() const { return dir_.path(); }
    std::string lastOutput() const { return lastOutput_; }

  private:
    bool Run(const std::vector<std::string>& argv, Store store);
    std::string ConfOf(Store store) const;

    testsupport::TempDir dir_;
    std::string previousConf_;
    bool hadConf_ = false;
    std::string lastOutput_;
};

}  // namespace cryptotest
