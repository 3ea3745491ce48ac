#pragma once
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "crypto/key_mgr_ex.h"
#include "crypto/middleware_adapter.h"
#include "engine/crypt_request.h"
#include "engine/pipeline/pipeline_context.h"
#include "platform/queue_target.h"
#include "tests/support/scripted_message_box.h"
#include "tests/support/temp_dir.h"

namespace e2e {

// What a job sent to its progress dialog and to the main window.
struct Posted {
    std::uint32_t msg;
    std::uintptr_t wParam;
    std::intptr_t lParam;
};

// A middleware that forwards to the real one and lets a test act at a chosen call.
class SteeredMiddleware : public engine::Middleware {
  public:
    explicit SteeredMiddleware(engine::Middleware& real) : real_(real) {}
    std::function<void(int executeCall)> beforeExecute;
    std::function<void(int decryptCall)> beforeDecrypt;

    std::int32_t CreateEncryptTask(const std::string& own, const std::string& path,
                                   engine::TaskHandle* handle) override {
        return real_.CreateEncryptTask(own, path, handle);
    }
    std::int32_t AddRecipient(engine::TaskHandle h, const std::string& id) override {
        return real_.AddRecipient(h, id);
    }
    std::int32_t ExecuteTaskToFile(engine::TaskHandle h, const std::string& out) override {
        if (beforeExecute)
            beforeExecute(++executeCalls_);
        return real_.ExecuteTaskToFile(h, out);
    }
    std::int32_t ExecuteTaskToDescriptor(engine::TaskHandle h, int descriptor) override {
        if (beforeExecute)
            beforeExecute(++executeCalls_);
        return real_.ExecuteTaskToDescriptor(h, descriptor);
    }
    std::int32_t CreateDecryptTask(const std::string& path, engine::TaskHandle* h) override {
        return real_.CreateDecryptTask(path, h);
    }
    std::int32_t ExecuteTaskToFileAndReport(engine::TaskHandle h, const std::string& out) override {
        if (beforeDecrypt)
            beforeDecrypt(++decryptCalls_);
        return real_.ExecuteTaskToFileAndReport(h, out);
    }
    std::int32_t AbortTask(engine::TaskHandle h) override { return real_.AbortTask(h); }
    void ReleaseTask(engine::TaskHandle h) override { real_.ReleaseTask(h); }
    void ShowError(std::int32_t code) override { real_.ShowError(code); }

  private:
    engine::Middleware& real_;
    int executeCalls_ = 0;
    int decryptCalls_ = 0;
};

// The real plugin, real keys made for the test (alice and bob own keys here; carol has none),
// real archives, the real configuration store, and the engine's process-wide queue and registry.
class PipelineE2E : public testing::Test {
  protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Runs a local encryption job to its end and returns what it posted to its dialog.
    std::vector<Posted> Encrypt(const engine::CryptRequest& request);
    // Queues the files for decryption into `target` and waits until the group is reported.
    std::vector<Posted> Decrypt(const std::vector<std::string>& files, const std::string& target);
    std::vector<Posted> MainWindowPosts();

    std::unique_ptr<engine::CryptRequest> Request(const std::vector<std::string>& items,
                                                  const std::string& target, bool pack);
    void SetDeleteAfterEncrypt(bool deleteSources);

    testsupport::TempDir dir_;
    testsupport::ScriptedMessageBoxes boxes_;
    std::unique_ptr<crypto::KeyMgrExMiddleware> real_;
    std::unique_ptr<SteeredMiddleware> middleware_;
    std::unique_ptr<engine::PipelineContext> context_;
    std::shared_ptr<platform::QueueTarget> mainWindow_;
    std::shared_ptr<engine::CEncryptDecryptProgressThread> lastWorker_;
    // How many times a password was asked.
    int PasswordQuestions();

    std::string password_ = "secret";
    bool cancelPassword_ = false;
    // Answers given before `password_`, one per question.
    std::deque<std::string> firstPasswords_;

  private:
    std::mutex passwordMutex_;
    int passwordQuestions_ = 0;
};

// `size` pseudo-random bytes, the same for the same seed.
std::string RandomBytes(std::size_t size, unsigned seed);

std::string Alice();
std::string Bob();

// Opens an envelope with `openssl cms` and Alice's key; the plain bytes, or "" (with a test
// failure) when openssl is missing or refuses it.
std::string OpenAsAlice(const std::string& envelope, const std::string& scratchFolder);

}  // namespace e2e
