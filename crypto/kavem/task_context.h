// What a running encryption or decryption needs from the middleware object: progress reports,
// the abort flag and the way to ask for a private key. Failures come back with what they concern.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "crypto/kavem/kavem_api.h"

namespace kavem {

struct TaskContext {
    // (stage, total, done) with 64-bit counts.
    std::function<void(std::int32_t, std::uint64_t, std::uint64_t)> progress;
    const std::atomic<bool>* aborted = nullptr;
    // Asks the key library for a private key among the recipients the matcher accepts.
    std::function<std::int32_t(const std::string& file, KavemRecipientMatcher, void*,
                               KavemPrivateKey*)>
        requirePrivateKey;
    // Bytes read and decrypted or encrypted per step.
    std::size_t bufferSize = 1 << 20;
    // An encryption writes here, in order, instead of to the named output (-1: the named file).
    int outputDescriptor = -1;

    bool IsAborted() const { return aborted != nullptr && aborted->load(); }
    void Report(std::int32_t stage, std::uint64_t total, std::uint64_t done) const {
        if (progress)
            progress(stage, total, done);
    }
};

struct TaskOutcome {
    std::int32_t code = KAVEM_S_OK;
    std::string detail;  // the identity or the file the failure concerns

    static TaskOutcome Ok() { return {}; }
    static TaskOutcome Fail(std::int32_t code, std::string detail) {
        return {code, std::move(detail)};
    }
    bool ok() const { return code >= 0; }
};

}  // namespace kavem
