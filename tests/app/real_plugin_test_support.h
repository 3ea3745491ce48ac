// The program's GUI tests with the jobs over the real middleware plugin and envelopes opened
// with openssl as each recipient.
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "crypto/key_mgr_ex.h"
#include "crypto/keylib/key_library.h"
#include "crypto/keylib/key_store.h"
#include "crypto/middleware_adapter.h"
#include "engine/command_dispatch.h"
#include "engine/engine_sync.h"
#include "engine/task_queue.h"
#include "engine/thread_registry.h"
#include "engine/worker_thread.h"
#include "panes/files/app_context.h"
#include "platform/message_box.h"
#include "tests/app/app_test_support.h"
#include "tests/support/peers.h"

namespace apptest {

// Fixture that replaces the jobs' middleware with the real plugin through CKeyMgrEx, and installs
// the pipelines and the abort hook on top of it.
class RealPluginTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        // Set before the binding is checked and started below.
        setenv("ORVO_KAVEM_PATH", ORVO_TEST_KAVEM_PLUGIN, 1);
        crypto::CKeyMgrEx& binding = crypto::CKeyMgrEx::Instance();
        // A failed ASSERT here ends SetUp, so none of the later setup runs.
        ASSERT_TRUE(binding.IsBound());
        binding.Startup();
        keylib::InitModual(0, binding.Interface());
        // A null text from the key library becomes an empty string, and the title argument is
        // ignored.
        keylib::SetSpecialMessageBox([](const char* text, const char*, unsigned flags) {
            return platform::ShowMessageBox(text ? text : "", flags);
        });
        // The jobs run over the real plugin instead of the test middleware.
        real_ = std::make_unique<crypto::KeyMgrExMiddleware>(binding);
        // The context refers to *real_, so real_ is kept as a member for as long as the pipelines
        // can use it.
        context_ = std::make_unique<engine::PipelineContext>(
            engine::PipelineContext{*real_,
                                    engine::CThreadMgrEx::Instance(),
                                    engine::Sync(),
                                    [](const std::string&) {},
                                    {}});
        engine::InstallPipelines(*context_);
        // Aborting a task is passed on to the plugin's own AbortTask.
        engine::SetAbortTaskHook(
            [](engine::TaskHandle h) { crypto::CKeyMgrEx::Instance().AbortTask(h); });
        panes::TheAppContext().ChosenRecipients = "earlier@example.com";
    }

    // Opens the envelope with openssl as `identity`; the plain text, or nullopt when it cannot.
    std::optional<std::string> OpenAs(const std::string& openssl, const std::string& identity,
                                      const std::filesystem::path& envelope) {
        // EXPECT rather than ASSERT is used because this function returns a value. A missing
        // identity yields nullopt.
        auto own = keystore::KeyStore::InDataFolder(DataDir()).FindOwnIdentity(identity);
        EXPECT_TRUE(own) << identity;
        if (!own)
            return std::nullopt;
        const std::filesystem::path pem = Work() / (identity + ".pem");
        // Exports the key and certificate, unencrypted, into one PEM file, using the fixture's
        // kPassword. The same file then serves as both -recip and -inkey.
        auto exported =
            testsupport::RunCommand({openssl, "pkcs12", "-in", own->path, "-nodes", "-passin",
                                     std::string("pass:") + kPassword, "-out", pem.string()});
        EXPECT_EQ(exported.exitCode, 0) << exported.output;
        const std::filesystem::path plain = Work() / (identity + ".out");
        auto opened = testsupport::RunCommand({openssl, "cms", "-decrypt", "-inform", "DER", "-in",
                                               envelope.string(), "-recip", pem.string(), "-inkey",
                                               pem.string(), "-out", plain.string()});
        // Only a failed decryption returns nullopt. A failed export is only recorded as an
        // expectation.
        if (opened.exitCode != 0)
            return std::nullopt;
        return testsupport::ReadFile(plain);
    }

    std::unique_ptr<engine::CryptRequest> Request(const std::filesystem::path& item) {
        auto request = engine::NewRequest();
        request->Kind = engine::kKindEncryptShared;
        EXPECT_TRUE(request->AddItem(item.string()));
        return request;
    }

    // A job counts as finished when no progress dialog is left and the thread manager reports no
    // running thread.
    static bool NoJobLeft() {
        return ProgressDialogs().empty() && !engine::CThreadMgrEx::Instance().bHasThreadRun();
    }

    std::unique_ptr<crypto::KeyMgrExMiddleware> real_;
};

}  // namespace apptest
