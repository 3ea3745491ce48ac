// A middleware environment for tests: a private data folder with keys/, certs/ and common.se,
// identities made with the openssl program, the real key library answering key requests with
// scripted passwords, and a recorder of progress callbacks.
#pragma once
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "crypto/kavem/kavem_api.h"
#include "tests/crypto/crypto_fixtures.h"
#include "tests/crypto/scripted_key_dialogs.h"
#include "tests/support/temp_dir.h"

namespace cryptotest {

struct ProgressEvent {
    std::uint32_t handle;
    std::int32_t stage;
    std::uint64_t total;
    std::uint64_t done;
};

// Collects OnProgress calls of every middleware in the process.
class ProgressRecorder {
  public:
    static ProgressRecorder& Instance();
    void Clear();
    std::vector<ProgressEvent> events() const;
    // Called for every event; may abort a task (set by a test, cleared by Clear).
    void SetObserver(std::function<void(const ProgressEvent&)> observer);

    static std::int32_t OnProgress(std::uint32_t handle, std::int32_t stage, std::int32_t totalHigh,
                                   std::int32_t totalLow, std::int32_t doneHigh,
                                   std::int32_t doneLow);

  private:
    mutable std::mutex mutex_;
    std::vector<ProgressEvent> events_;
    std::function<void(const ProgressEvent&)> observer_;
};

class KavemEnvironment {
  public:
    KavemEnvironment();
    ~KavemEnvironment();

    const std::filesystem::path& data() const { return data_; }
    std::filesystem::path work() const { return dir_ / "work"; }
    std::filesystem::path commonSe() const { return data_ / "common.se"; }

    // Writes common.se with the folders of this environment and the cipher.
    void WriteCommonSe(const std::string& cipher = "AES-256-CBC");

    // An own identity: its PKCS#12 file (password `password`) in keys/.
    PeerIdentity AddOwnIdentity(const std::string& email, PeerKey kind,
                                const std::string& password);
    // Somebody else: only the certificate, in certs/.
    PeerIdentity AddContact(const std::string& email, PeerKey kind);
    // An identity made in a separate folder, installed nowhere.
    PeerIdentity MakeStranger(const std::string& email, PeerKey kind);

    // The callback table with the real key library and the progress recorder.
    static KavemCallbackTable Callbacks();

    ScriptedKeyDialogs& dialogs() { return dialogs_; }

  private:
    testsupport::TempDir dir_;
    std::filesystem::path data_;
    ScriptedKeyDialogs dialogs_;
};

// Writes `size` bytes of a fixed pattern (distinct per seed).
std::filesystem::path WritePattern(const std::filesystem::path& path, std::size_t size,
                                   unsigned seed = 1);

}  // namespace cryptotest
