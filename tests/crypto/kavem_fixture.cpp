/*
 * Implements the test middleware environment. KavemEnvironment makes keys/ and certs/ in a private
 * data folder, points the key library at that folder and resets the process-wide ProgressRecorder.
 * Its own and contact identities come from MakePeerIdentity and are installed as a PKCS#12 file or
 * as a certificate copy. Callbacks hands out the table that joins the real key library with the
 * recorder's static OnProgress. WritePattern makes reproducible file contents from a seed.
 */
#include "tests/crypto/kavem_fixture.h"

#include <gtest/gtest.h>

#include <fstream>

#include "crypto/keylib/key_library.h"

namespace cryptotest {

ProgressRecorder& ProgressRecorder::Instance() {
    // A function-local static: one recorder for the whole process, created on first use.
    static ProgressRecorder recorder;
    return recorder;
}

void ProgressRecorder::Clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
    // Dropping the observer as well means an observer set by one test (for example an abort
    // trigger) cannot fire in the next test.
    observer_ = nullptr;
}

std::vector<ProgressEvent> ProgressRecorder::events() const {
    std::lock_guard lock(mutex_);
    // Returns a copy taken under the lock, so callers can iterate it while callbacks keep
    // appending.
    return events_;
}

void ProgressRecorder::SetObserver(std::function<void(const ProgressEvent&)> observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

// Static so it fits the plain callback table, and it always returns 0. The halves are joined as
// unsigned values: high 1 and low -1 become 0x1FFFFFFFF (8589934591). Casting low to uint32_t
// first keeps a negative low half from being sign-extended into the high bits.
std::int32_t ProgressRecorder::OnProgress(std::uint32_t handle, std::int32_t stage,
                                          std::int32_t totalHigh, std::int32_t totalLow,
                                          std::int32_t doneHigh, std::int32_t doneLow) {
    auto join = [](std::int32_t high, std::int32_t low) {
        return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(high)) << 32) |
               static_cast<std::uint32_t>(low);
    };
    ProgressEvent event{handle, stage, join(totalHigh, totalLow), join(doneHigh, doneLow)};
    // The observer is copied under the lock and called after the lock is released. An observer may
    // therefore call events, SetObserver or Clear, or wait on another thread, without deadlocking
    // on the non-recursive mutex.
    std::function<void(const ProgressEvent&)> observer;
    {
        std::lock_guard lock(Instance().mutex_);
        Instance().events_.push_back(event);
        observer = Instance().observer_;
    }
    if (observer)
        observer(event);
    return 0;
}

// data_ is built from dir_, which works because dir_ is declared before data_ and so is
// constructed first.
KavemEnvironment::KavemEnvironment() : data_(dir_ / "data") {
    std::filesystem::create_directories(data_ / "keys");
    std::filesystem::create_directories(data_ / "certs");
    std::filesystem::create_directories(work());
    // The key library is pointed at this environment's data folder before any test runs.
    keylib::SetComonseFilePath(data_.string());
    keylib::SetDecEnabled(0);
    ProgressRecorder::Instance().Clear();
}

KavemEnvironment::~KavemEnvironment() {
    // The key library's path is reset to empty, so a later environment or test does not use the
    // folder being deleted.
    keylib::SetComonseFilePath("");
    ProgressRecorder::Instance().Clear();
}

void KavemEnvironment::WriteCommonSe(const std::string& cipher) {
    // common.se holds key=value lines after a comment line: the certificate folder, the key folder
    // and the content cipher.
    testsupport::WriteFile(
        commonSe(), "# test parameters\nCertificateFolder=" + (data_ / "certs").string() +
                        "\nKeyFolder=" + (data_ / "keys").string() + "\nContentCipher=" + cipher +
                        "\n");
}

PeerIdentity KavemEnvironment::AddOwnIdentity(const std::string& email, PeerKey kind,
                                              const std::string& password) {
    // Own identities and contacts are both made under "made"; strangers go to a separate folder.
    PeerIdentity identity = MakePeerIdentity(dir_ / "made", email, kind);
    ExportPkcs12(identity, data_ / "keys" / (email + ".p12"), password);
    return identity;
}

PeerIdentity KavemEnvironment::AddContact(const std::string& email, PeerKey kind) {
    PeerIdentity identity = MakePeerIdentity(dir_ / "made", email, kind);
    // std::filesystem::copy_file throws if the target already exists, so adding the same contact
    // twice fails.
    std::filesystem::copy_file(identity.certificate, data_ / "certs" / (email + ".pem"));
    return identity;
}

PeerIdentity KavemEnvironment::MakeStranger(const std::string& email, PeerKey kind) {
    return MakePeerIdentity(dir_ / "strangers", email, kind);
}

KavemCallbackTable KavemEnvironment::Callbacks() {
    // Value-initialised, so every callback not set below stays null.
    KavemCallbackTable table{};
    table.OnRequirePrivateKey = keylib::CallRequirePrivateKey;
    table.OnDefinePrivateKey = keylib::CallDefinePrivateKey;
    table.OnProgress = ProgressRecorder::OnProgress;
    return table;
}

std::filesystem::path WritePattern(const std::filesystem::path& path, std::size_t size,
                                   unsigned seed) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // The state depends only on the seed, so the same seed and size always give the same bytes.
    // Size 0 leaves an empty, truncated file.
    std::uint32_t state = seed * 2654435761u + 1;
    std::vector<char> block(65536);
    std::size_t left = size;
    // Writes in 65536-byte blocks while the state carries over between them, so the byte sequence
    // runs on without a break. For example, 70000 bytes are written as 65536 and then 4464.
    while (left > 0) {
        std::size_t n = std::min(left, block.size());
        for (std::size_t i = 0; i < n; ++i) {
            state = state * 1103515245u + 12345u;
            block[i] = static_cast<char>(state >> 24);
        }
        out.write(block.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
    return path;
}

}  // namespace cryptotest
