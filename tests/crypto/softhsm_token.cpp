/*
 * Builds SoftHSM2 token stores for tests. The constructor gives each of the two stores its own
 * token folder and configuration file inside the temporary folder. It points SOFTHSM2_CONF at the
 * registered store, points a test variable at the private one, and reloads the key library's
 * modules. Run picks a store for each command by prefixing env, so InitToken and Import can write
 * to either store, and both reload the modules afterwards. The destructor reloads them again and
 * puts the environment back.
 */
#include "tests/crypto/softhsm_token.h"

#include <cstdlib>

#include "crypto/keylib/pkcs11_modules.h"
#include "tests/support/peers.h"

namespace cryptotest {
namespace {

constexpr const char* kSoPin = "87654321";
constexpr const char* kModuleCandidates[] = {
    "/usr/lib/x86_64-linux-gnu/softhsm/libsofthsm2.so",
    "/usr/lib/softhsm/libsofthsm2.so",
    "/usr/lib/aarch64-linux-gnu/softhsm/libsofthsm2.so",
};

}  // namespace

std::string SoftHsmTokens::ModulePath() {
    // The first candidate path that exists is returned; the result is empty when none exists.
    for (const char* candidate : kModuleCandidates) {
        if (std::filesystem::exists(candidate))
            return candidate;
    }
    return {};
}

bool SoftHsmTokens::Available() {
    return !testsupport::FindProgram("softhsm2-util").empty() &&
           !testsupport::FindProgram("pkcs11-tool").empty() && !ModulePath().empty();
}

SoftHsmTokens::SoftHsmTokens() {
    // Remembered so that the destructor can restore the old value instead of unsetting the
    // variable.
    if (const char* conf = std::getenv("SOFTHSM2_CONF")) {
        hadConf_ = true;
        previousConf_ = conf;
    }
    for (const char* store : {"tokens", "private-tokens"}) {
        std::filesystem::create_directories(dir_ / store);
        // Each store gets its own tokendir and keeps its objects in files.
        testsupport::WriteFile(dir_ / (std::string(store) + ".conf"),
                               "directories.tokendir = " + (dir_ / store).string() +
                                   "\nobjectstore.backend = file\nlog.level = ERROR\n");
    }
    setenv("SOFTHSM2_CONF", ConfOf(Store::Registered).c_str(), 1);
    setenv("ORVO_TEST_WRAPPED_SOFTHSM2_CONF", ConfOf(Store::Private).c_str(), 1);
    tokens::ReloadModules();
}

std::string SoftHsmTokens::ConfOf(Store store) const {
    return (dir_ / (store == Store::Registered ? "tokens.conf" : "private-tokens.conf")).string();
}

std::string SoftHsmTokens::PrivateModule(const std::string& pinCounter) {
    // The module is copied only if the copy is not there yet; a failed copy sets ec.
    const auto copy = dir_ / "wrapped-softhsm2.so";
    std::error_code ec;
    if (!std::filesystem::exists(copy))
        std::filesystem::copy_file(ModulePath(), copy, ec);
    // Returns empty when the copy failed or the test module file does not exist; otherwise the
    // copy is named in the environment and the path of the test module itself is returned.
    if (ec || !std::filesystem::exists(pinCounter))
        return {};
    setenv("ORVO_TEST_WRAPPED_PKCS11", copy.c_str(), 1);
    return pinCounter;
}

SoftHsmTokens::~SoftHsmTokens() {
    tokens::ReloadModules();
    if (hadConf_)
        setenv("SOFTHSM2_CONF", previousConf_.c_str(), 1);
    else
        unsetenv("SOFTHSM2_CONF");
    unsetenv("ORVO_TEST_WRAPPED_SOFTHSM2_CONF");
    unsetenv("ORVO_TEST_WRAPPED_PKCS11");
}

bool SoftHsmTokens::Run(const std::vector<std::string>& argv, Store store) {
    // env sets SOFTHSM2_CONF only for the child process, so the chosen store does not change this
    // process's environment.
    std::vector<std::string> withStore = {"env", "SOFTHSM2_CONF=" + ConfOf(store)};
    withStore.insert(withStore.end(), argv.begin(), argv.end());
    testsupport::CommandResult result = testsupport::RunCommand(withStore);
    // Each command overwrites this, so after Import it holds the output of the last command that
    // ran.
    lastOutput_ = result.output;
    return result.exitCode == 0;
}

bool SoftHsmTokens::InitToken(const std::string& label, const std::string& pin, Store store) {
    // --free puts the token in the first free slot.
    bool ok = Run({testsupport::FindProgram("softhsm2-util"), "--init-token", "--free", "--label",
                   label, "--pin", pin, "--so-pin", kSoPin},
                  store);
    tokens::ReloadModules();  // the module reads its tokens when it starts
    return ok;
}

bool SoftHsmTokens::Import(const std::string& label, const std::string& pin,
                           const PeerIdentity& identity, const std::string& idHex, Store store) {
    const std::string tool = testsupport::FindProgram("pkcs11-tool");
    const std::string name = identity.email;
    // "derive" lets an EC key do ECDH, as the key-management key of a card does.
    bool ok = Run({tool, "--module", ModulePath(), "--token-label", label, "--login", "--pin", pin,
                   "--write-object", identity.key.string(), "--type", "privkey", "--id", idHex,
                   "--label", name, "--usage-decrypt", "--usage-derive"},
                  store) &&
              Run({tool, "--module", ModulePath(), "--token-label", label, "--login", "--pin", pin,
                   "--write-object", identity.certificate.string(), "--type", "cert", "--id", idHex,
                   "--label", name},
                  store);
    tokens::ReloadModules();
    return ok;
}

}  // namespace cryptotest
