/*
 * Exercises CKeyMgrEx, the binding that loads the middleware plugin and forwards task calls to it,
 * along both its failure and success paths. Failed loads are checked by capturing the message
 * boxes shown, then confirming that every call is refused with KAVEM_E_NOT_BOUND. The fixture
 * binds the test plugin inside a KavemEnvironment and clears the thread registry after each test.
 * Startup comes before the other calls: it loads the common parameters and fills the callback
 * table the plugin calls back into. Later tests drive encryption and decryption through
 * KeyMgrExMiddleware and check posted progress messages, error texts and Shutdown.
 */
#include "crypto/key_mgr_ex.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "crypto/keylib/key_library.h"
#include "crypto/middleware_adapter.h"
#include "engine/thread_registry.h"
#include "platform/queue_target.h"
#include "tests/crypto/kavem_fixture.h"
#include "tests/support/scripted_message_box.h"

namespace {

using crypto::CKeyMgrEx;
using cryptotest::PeerKey;
namespace fs = std::filesystem;

// Every operation of an unbound binding answers 0x80020009 without calling anything.
void ExpectUnbound(CKeyMgrEx& binding) {
    // The handle starts at 77 so the last check can prove that neither create call wrote through
    // its out pointer while unbound.
    std::uint32_t handle = 77;
    // Passed only to show the call is refused; its value is never checked afterwards.
    std::int32_t report = 5;
    KavemCommonParameters parameters{};
    EXPECT_FALSE(binding.IsBound());
    EXPECT_EQ(binding.Interface(), nullptr);
    EXPECT_EQ(binding.Startup("/nowhere/common.se"), KAVEM_E_NOT_BOUND);
    EXPECT_EQ(binding.LoadCommonParameters("/nowhere/common.se", &parameters), KAVEM_E_NOT_BOUND);
    EXPECT_EQ(binding.SetCallbackTable(nullptr), KAVEM_E_NOT_BOUND);
    EXPECT_EQ(binding.CreateEncryptTask("a@example.org", "/etc/hostname",
                                        KAVEM_ENCRYPT_FIXED_ARGUMENTS, &handle),
              KAVEM_E_NOT_BOUND);
    EXPECT_EQ(binding.AddRecipient(1, "b@example.org"), KAVEM_E_NOT_BOUND);
    EXPECT_EQ(binding.ExecuteTaskToFile(1, KAVEM_EXECUTE_TO_FILE, "/tmp/x"), KAVEM_E_NOT_BOUND);
    EXPECT_EQ(binding.CreateDecryptTask("/etc/hostname", KAVEM_RESERVED, &handle),
              KAVEM_E_NOT_BOUND);
    EXPECT_EQ(binding.ExecuteTaskToFileAndReport(1, "/tmp/x", &report), KAVEM_E_NOT_BOUND);
    EXPECT_EQ(binding.AbortTask(1), KAVEM_E_NOT_BOUND);
    // Still 77: the refused create calls left the caller's handle untouched.
    EXPECT_EQ(handle, 77u);
}

// When no file is behind the path, the constructor shows exactly one message box with a fixed
// title and zero flags, and the binding stays unbound.
TEST(CryptoKeyMgrExBinding, MissingPluginFileIsReportedAndEveryCallRefused) {
    testsupport::ScriptedMessageBoxes boxes;
    CKeyMgrEx binding("/nonexistent/libkavem.so");
    // texts() lists, in order, the texts of the boxes captured while boxes exists.
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"加载 libkavem.so 失败！"});
    EXPECT_EQ(boxes.shown()[0].title, "Direredo");
    EXPECT_EQ(boxes.shown()[0].flags, 0u);
    ExpectUnbound(binding);
}

// Here the library loads but exports no factory (see no_factory_plugin.cpp): a different message
// is shown and the binding still ends unbound.
TEST(CryptoKeyMgrExBinding, LibraryWithoutFactoryIsReportedAndUnloaded) {
    testsupport::ScriptedMessageBoxes boxes;
    CKeyMgrEx binding(ORVO_TEST_NO_FACTORY_PLUGIN);
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"加载中间件失败！"});
    ExpectUnbound(binding);
}

// When ORVO_KAVEM_PATH is set, it is the first candidate and the library found, and a
// default-constructed binding then binds without showing any message.
TEST(CryptoKeyMgrExBinding, FindsThePluginThroughTheOverrideVariable) {
    // The last argument 1 overwrites any value already set in the environment that runs the tests.
    setenv("ORVO_KAVEM_PATH", ORVO_TEST_KAVEM_PLUGIN, 1);
    EXPECT_EQ(crypto::KavemCandidatePaths().front(), ORVO_TEST_KAVEM_PLUGIN);
    EXPECT_EQ(crypto::FindKavemLibrary(), ORVO_TEST_KAVEM_PLUGIN);
    testsupport::ScriptedMessageBoxes boxes;
    {
        // The inner scope destroys the binding before the variable is unset.
        CKeyMgrEx binding;
        EXPECT_TRUE(binding.IsBound());
        EXPECT_TRUE(boxes.texts().empty());
    }
    // Unset here so the search below, and later tests, see the default candidate list.
    unsetenv("ORVO_KAVEM_PATH");
    // Without the variable the program's own folders are searched.
    auto candidates = crypto::KavemCandidatePaths();
    // At least two candidates are required; only the first one's file name is checked.
    ASSERT_GE(candidates.size(), 2u);
    EXPECT_EQ(fs::path(candidates[0]).filename(), "libkavem.so");
}

// Each test is skipped when no openssl program is found; otherwise it gets a KavemEnvironment and
// a binding to the test plugin, and a failed bind aborts SetUp.
class CryptoKeyMgrEx : public testing::Test {
  protected:
    void SetUp() override {
        if (cryptotest::OpensslProgram().empty())
            GTEST_SKIP() << "openssl missing";
        env_ = std::make_unique<cryptotest::KavemEnvironment>();
        binding_ = std::make_unique<CKeyMgrEx>(ORVO_TEST_KAVEM_PLUGIN);
        ASSERT_TRUE(binding_->IsBound());
    }
    void TearDown() override {
        // The binding is released first, then the registry singleton is cleared so that task
        // handles, groups and dialogs registered by one test (such as 31 and 4) do not reach the
        // next.
        binding_.reset();
        engine::CThreadMgrEx::Instance().Clear();
    }

    std::unique_ptr<cryptotest::KavemEnvironment> env_;
    std::unique_ptr<CKeyMgrEx> binding_;
};

TEST_F(CryptoKeyMgrEx, StartupLoadsCommonParametersAndFillsTheTable) {
    // Before start-up there are no common parameters: AddRecipient refuses without calling.
    EXPECT_EQ(binding_->AddRecipient(1, "x@example.org"), -1);
    EXPECT_FALSE(binding_->CommonParameters().has_value());

    // No common.se: defaults beside where it would be.
    EXPECT_EQ(binding_->Startup(env_->commonSe().string()), KAVEM_S_OK);
    auto parameters = binding_->CommonParameters();
    ASSERT_TRUE(parameters.has_value());
    // Both folders are the data folder plus a trailing-slash subfolder, e.g. data/certs/ and
    // data/keys/.
    EXPECT_EQ(std::string(parameters->certificateFolder), (env_->data() / "certs/").string());
    EXPECT_EQ(std::string(parameters->keyFolder), (env_->data() / "keys/").string());
    EXPECT_EQ(parameters->contentCipher, KAVEM_CIPHER_AES256_CBC);

    // Every table entry is filled except Unused2, which stays null.
    KavemCallbackTable table = binding_->CallbackTable();
    EXPECT_NE(table.OnDeviceChange, nullptr);
    EXPECT_NE(table.Unused1, nullptr);
    EXPECT_EQ(table.Unused2, nullptr);
    EXPECT_NE(table.OnDefineUserCert, nullptr);
    EXPECT_NE(table.OnRequireUserCert, nullptr);
    EXPECT_NE(table.OnRequireCommonParameter, nullptr);
    EXPECT_NE(table.OnRequirePrivateKey, nullptr);
    EXPECT_NE(table.OnDefinePrivateKey, nullptr);
    EXPECT_NE(table.OnProgress, nullptr);
    EXPECT_NE(table.OnProgressComplete, nullptr);

    // A second Startup after writing common.se reloads the parameters: the cipher now comes from
    // the file instead of the earlier default.
    env_->WriteCommonSe("AES-256-GCM");
    EXPECT_EQ(binding_->Startup(env_->commonSe().string()), KAVEM_S_OK);
    EXPECT_EQ(binding_->CommonParameters()->contentCipher, KAVEM_CIPHER_AES256_GCM);
}

// Three callbacks only show their own name in a box, while Unused1 and OnProgressComplete return 0
// and show nothing.
TEST_F(CryptoKeyMgrEx, CallbacksWithoutUseShowTheirNames) {
    testsupport::ScriptedMessageBoxes boxes;
    ASSERT_EQ(binding_->Startup(env_->commonSe().string()), KAVEM_S_OK);
    KavemCallbackTable table = binding_->CallbackTable();
    table.OnDefineUserCert(1, 2, 3, 4);
    table.OnRequireUserCert(1, 2, 3, 4, 5, 6);
    table.OnRequireCommonParameter(1, 2, 3, 4, 5, 6);
    EXPECT_EQ(table.Unused1(1, 2, 3, 4, 5), 0);
    // Even a damaged-result code passed to OnProgressComplete adds no box.
    EXPECT_EQ(table.OnProgressComplete(1, KAVEM_E_DAMAGED, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(boxes.texts(), (std::vector<std::string>{"OnDefineUserCert！", "OnRequireUserCert！",
                                                       "OnRequireCommonParameter！"}));
}

// OnDeviceChange posts kWmKeysChanged with zero wParam and lParam to the window the keys-changed
// target returns; with no target set it posts nothing.
TEST_F(CryptoKeyMgrEx, DeviceChangeTellsTheSettingsPage) {
    ASSERT_EQ(binding_->Startup(env_->commonSe().string()), KAVEM_S_OK);
    auto page = platform::QueueTarget::Create();
    KavemCallbackTable table = binding_->CallbackTable();
    // No main window: nothing is posted.
    table.OnDeviceChange(0, 0, 0, 0, 9);
    EXPECT_EQ(page->Pump(), 0);
    binding_->SetKeysChangedTarget([&] { return page->id(); });
    table.OnDeviceChange(0, 0, 0, 0, 9);
    // Pump returns how many messages it handled: exactly one was posted.
    ASSERT_EQ(page->Pump(), 1);
    EXPECT_EQ(page->handled()[0].msg, engine::kWmKeysChanged);
    EXPECT_EQ(page->handled()[0].wParam, 0u);
    EXPECT_EQ(page->handled()[0].lParam, 0);
}

// Round trip: a 3 MiB file is sealed to .P7M, then decrypted while registry task 31 belongs to
// group 4, whose dialog is a queue target that collects progress records.
TEST_F(CryptoKeyMgrEx, DecryptionPostsProgressRecordsToTheGroupDialog) {
    env_->WriteCommonSe();
    ASSERT_EQ(binding_->Startup(env_->commonSe().string()), KAVEM_S_OK);
    env_->AddOwnIdentity("me@example.org", PeerKey::Ec, "pw");
    // 3 << 20 is 3145728 bytes.
    auto plain = cryptotest::WritePattern(env_->work() / "r.bin", 3 << 20);
    auto sealed = env_->work() / "r.bin.P7M";

    crypto::KeyMgrExMiddleware middleware(*binding_);
    engine::TaskHandle handle = 0;
    ASSERT_EQ(middleware.CreateEncryptTask("me@example.org", plain.string(), &handle), KAVEM_S_OK);
    EXPECT_EQ(binding_->LastCreateEncryptResult(), KAVEM_S_OK);
    ASSERT_EQ(middleware.ExecuteTaskToFile(handle, sealed.string()), KAVEM_S_OK);

    auto dialog = platform::QueueTarget::Create();
    auto& registry = engine::CThreadMgrEx::Instance();
    ASSERT_EQ(middleware.CreateDecryptTask(sealed.string(), &handle), KAVEM_S_OK);
    // Chain used by this test: task 31 holds the middleware handle, task 31 is in group 4, and
    // group 4's dialog is the queue target.
    registry.SetTaskHandle(31, handle);
    registry.RegisterTaskGroup(31, 4);
    registry.RegisterGroupDialog(4, dialog->id());
    // Scripted answer for the password prompt that unlocking the EC key raises.
    env_->dialogs().AnswerPassword("pw");
    auto opened = env_->work() / "r.out";
    ASSERT_EQ(middleware.ExecuteTaskToFileAndReport(handle, opened.string()), KAVEM_S_OK);
    // The decrypted bytes must equal the original pattern.
    EXPECT_TRUE(testsupport::ReadFile(opened) == testsupport::ReadFile(plain));

    // Every delivered message must be a kWmCryptProgress carrying a ProgressRecord payload.
    dialog->Pump();
    std::vector<engine::ProgressRecord> records;
    for (const auto& message : dialog->handled()) {
        EXPECT_EQ(message.msg, engine::kWmCryptProgress);
        EXPECT_EQ(message.wParam, engine::kProgressRecord);
        const auto* record = message.PayloadAs<engine::ProgressRecord>();
        ASSERT_NE(record, nullptr);
        records.push_back(*record);
    }
    // Expected shape: a prepare record at 0%, then data-stage records with strictly rising percent
    // ending at 100.
    ASSERT_GE(records.size(), 3u);
    EXPECT_EQ(records.front().stage, engine::kStageDecryptPrepare);
    EXPECT_EQ(records.front().percent, 0);
    int previous = -1;
    for (size_t i = 1; i < records.size(); ++i) {
        // Starting at 1 skips the prepare record, so only data-stage records must carry the task
        // handle.
        EXPECT_EQ(records[i].taskHandle, static_cast<std::int32_t>(handle));
        EXPECT_EQ(records[i].stage, engine::kStageDecryptData);
        EXPECT_GT(records[i].percent, previous) << "only better progress is posted";
        previous = records[i].percent;
    }
    EXPECT_EQ(records.back().percent, 100);
    // totalLow is compared with the sealed file's size, the input being decrypted, and not with
    // the plain size.
    EXPECT_EQ(records.back().totalLow, static_cast<std::int32_t>(fs::file_size(sealed)));
}

// Adding a recipient without a certificate fails with KAVEM_E_NO_CERTIFICATE; ShowError shows a
// text naming that address, and the cancel code shows nothing.
TEST_F(CryptoKeyMgrEx, FailureTextNamesTheMissingRecipient) {
    testsupport::ScriptedMessageBoxes boxes;
    env_->WriteCommonSe();
    ASSERT_EQ(binding_->Startup(env_->commonSe().string()), KAVEM_S_OK);
    // keylib is given the binding's interface for this test and reset at the end, before TearDown
    // destroys the binding.
    keylib::InitModual(0, binding_->Interface());
    env_->AddOwnIdentity("me@example.org", PeerKey::Ec, "pw");
    auto plain = cryptotest::WritePattern(env_->work() / "s.bin", 10);
    crypto::KeyMgrExMiddleware middleware(*binding_);
    engine::TaskHandle handle = 0;
    ASSERT_EQ(middleware.CreateEncryptTask("me@example.org", plain.string(), &handle), KAVEM_S_OK);
    std::int32_t code = middleware.AddRecipient(handle, "nobody@example.org");
    EXPECT_EQ(code, KAVEM_E_NO_CERTIFICATE);
    middleware.ReleaseTask(handle);
    middleware.ShowError(code);
    // This call adds no box: the expected list holds only the missing-certificate text.
    middleware.ShowError(KAVEM_E_CANCELLED);
    EXPECT_EQ(boxes.texts(),
              std::vector<std::string>{
                  "找不到“nobody@example.org”的证书，无法为其加密！请先导入对方的证书。"});
    // The released task is gone.
    EXPECT_EQ(binding_->ExecuteTaskToFile(handle, KAVEM_EXECUTE_TO_FILE,
                                          (env_->work() / "s.P7M").string()),
              KAVEM_E_INVALID_TASK);
    // Reset so keylib does not keep the interface of a binding that TearDown is about to destroy.
    keylib::InitModual(0, nullptr);
}

// Shutdown drops the common parameters and leaves the binding as refusing as one that never
// loaded.
TEST_F(CryptoKeyMgrEx, ShutdownUnbinds) {
    ASSERT_EQ(binding_->Startup(env_->commonSe().string()), KAVEM_S_OK);
    // The transfer result for key 1 is stored and read back before shutdown.
    binding_->SetTransferResult(1, 1);
    EXPECT_EQ(binding_->TransferResult(1), 1);
    binding_->Shutdown();
    EXPECT_FALSE(binding_->CommonParameters().has_value());
    ExpectUnbound(*binding_);
}

}  // namespace
