// The middleware object itself (the code inside libkavem.so), driven through its operations.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <thread>

#include "crypto/kavem/kavem_codes.h"
#include "crypto/kavem/middleware.h"
#include "tests/crypto/kavem_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using cryptotest::KavemEnvironment;
using cryptotest::PeerKey;
using cryptotest::ProgressRecorder;
namespace fs = std::filesystem;

// Middleware objects are ended with Release rather than delete.
struct MiddlewareDeleter {
    void operator()(kavem::Middleware* middleware) const { middleware->Release(); }
};
using MiddlewarePtr = std::unique_ptr<kavem::Middleware, MiddlewareDeleter>;

class CryptoKavem : public testing::Test {
  protected:
    // The test is skipped when the openssl program is absent, because identities are made with it.
    // The middleware is a new object for each test, with its own environment and callback table.
    void SetUp() override {
        ORVO_REQUIRE_PROGRAM_OR_RETURN();
        env_ = std::make_unique<KavemEnvironment>();
        middleware_.reset(new kavem::Middleware());
        middleware_->SetBufferSize(4096);  // several steps even for small files
        api_ = middleware_->interface();
        KavemCallbackTable table = KavemEnvironment::Callbacks();
        api_->vtbl->SetCallbackTable(api_, &table);
    }

    void ORVO_REQUIRE_PROGRAM_OR_RETURN() {
        if (cryptotest::OpensslProgram().empty())
            GTEST_SKIP() << "openssl missing";
    }

    // LoadCommonParameters reads the written common.se and fills parameters_, which every
    // AddRecipient call then receives.
    void Load(const std::string& cipher = "AES-256-CBC") {
        env_->WriteCommonSe(cipher);
        ASSERT_EQ(api_->vtbl->LoadCommonParameters(api_, env_->commonSe().c_str(), &parameters_),
                  KAVEM_S_OK);
    }

    // handleOut is filled only after the task exists, so a test can match progress events to it.
    // An empty recipient list encrypts for the own identity only. A failing recipient closes the
    // task before returning.
    std::int32_t Encrypt(const std::string& own, const fs::path& source,
                         const std::vector<std::string>& recipients, const fs::path& output,
                         std::uint32_t* handleOut = nullptr) {
        std::uint32_t handle = 0;
        std::int32_t result = api_->vtbl->CreateEncryptTask(api_, own.c_str(), source.c_str(),
                                                            KAVEM_ENCRYPT_FIXED_ARGUMENTS, &handle);
        if (result < 0)
            return result;
        if (handleOut)
            *handleOut = handle;
        for (const auto& recipient : recipients) {
            result = api_->vtbl->AddRecipient(api_, handle, recipient.c_str(), parameters_);
            if (result < 0) {
                api_->vtbl->CloseTask(api_, handle);
                return result;
            }
        }
        return api_->vtbl->ExecuteTaskToFile(api_, handle, KAVEM_EXECUTE_TO_FILE, output.c_str());
    }

    // The report is preset to -1, so a call that never writes it fails the check. A success must
    // report 1 and a failure 0.
    std::int32_t Decrypt(const fs::path& source, const fs::path& output) {
        std::uint32_t handle = 0;
        std::int32_t result =
            api_->vtbl->CreateDecryptTask(api_, source.c_str(), KAVEM_RESERVED, &handle);
        if (result < 0)
            return result;
        std::int32_t report = -1;
        result = api_->vtbl->ExecuteTaskToFileAndReport(api_, handle, output.c_str(), &report);
        EXPECT_EQ(report, result >= 0 ? 1 : 0);
        return result;
    }

    // Only the detail text of the last failure is returned; the code is read but not used.
    std::string LastDetail() {
        std::int32_t code = 0;
        char detail[512];
        api_->vtbl->GetLastFailure(api_, &code, detail, sizeof detail);
        return detail;
    }

    // Only the expected files are in the work folder: no temporary or partial output.
    void ExpectWorkFilesExactly(std::vector<std::string> names) {
        std::vector<std::string> present;
        for (const auto& file : cryptotest::FilesBelow(env_->work()))
            present.push_back(file.filename().string());
        // Both lists are sorted, so the order in which files are found does not matter.
        std::sort(present.begin(), present.end());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(present, names);
    }

    std::unique_ptr<KavemEnvironment> env_;
    MiddlewarePtr middleware_;
    KavemInterface* api_ = nullptr;
    KavemCommonParameters parameters_{};
};

// One round trip: cipher, key type of the own identity, and plaintext size.
struct RoundTripCase {
    const char* name;
    const char* cipher;
    PeerKey kind;
    std::size_t size;
};

class CryptoKavemRoundTrip : public CryptoKavem,
                             public testing::WithParamInterface<RoundTripCase> {};

TEST_P(CryptoKavemRoundTrip, DecryptsWhatItEncrypted) {
    const RoundTripCase& c = GetParam();
    Load(c.cipher);
    env_->AddOwnIdentity("me@example.org", c.kind, "my-pw");
    auto plain = cryptotest::WritePattern(env_->work() / "plain.bin", c.size);
    auto sealed = env_->work() / "plain.bin.P7M";
    ASSERT_EQ(Encrypt("Me@Example.org", plain, {}, sealed), KAVEM_S_OK) << LastDetail();
    EXPECT_EQ(cryptotest::PermissionsOf(sealed), 0600u);
    std::string envelope = testsupport::ReadFile(sealed);
    // 0x30 is the DER tag of a SEQUENCE. A second byte of 0x80 would mark an indefinite length.
    ASSERT_GT(envelope.size(), c.size);
    EXPECT_EQ(static_cast<unsigned char>(envelope[0]), 0x30);
    EXPECT_NE(static_cast<unsigned char>(envelope[1]), 0x80) << "definite length (DER)";

    env_->dialogs().AnswerPassword("my-pw");
    auto opened = env_->work() / "opened.bin";
    ASSERT_EQ(Decrypt(sealed, opened), KAVEM_S_OK) << LastDetail();
    EXPECT_EQ(cryptotest::PermissionsOf(opened), 0600u);
    EXPECT_TRUE(testsupport::ReadFile(opened) == testsupport::ReadFile(plain));
    // Exactly the plaintext, the envelope and the output may exist, with no temporary files.
    ExpectWorkFilesExactly({"plain.bin", "plain.bin.P7M", "opened.bin"});
}

// The sizes cover empty input, one byte, one exact block (16), a byte past one buffer (4097), and
// many 4096-byte buffers: 50001 bytes need 13 of them.
INSTANTIATE_TEST_SUITE_P(
    Crypto, CryptoKavemRoundTrip,
    testing::Values(RoundTripCase{"CbcEcEmpty", "AES-256-CBC", PeerKey::Ec, 0},
                    RoundTripCase{"CbcEcOneByte", "AES-256-CBC", PeerKey::Ec, 1},
                    RoundTripCase{"CbcRsaBlock", "AES-256-CBC", PeerKey::Rsa, 16},
                    RoundTripCase{"CbcRsaSeveralBuffers", "AES-256-CBC", PeerKey::Rsa, 50001},
                    RoundTripCase{"GcmEcEmpty", "AES-256-GCM", PeerKey::Ec, 0},
                    RoundTripCase{"GcmEcSeveralBuffers", "AES-256-GCM", PeerKey::Ec, 40000},
                    RoundTripCase{"GcmRsaOdd", "AES-256-GCM", PeerKey::Rsa, 4097}),
    [](const auto& info) { return std::string(info.param.name); });

// Encryption must report one prepare event with done 0, followed by data events for the same
// handle whose total is the plaintext size and whose done never decreases and ends at the total.
// Decryption counts bytes of the envelope instead.
TEST_F(CryptoKavem, ReportsProgressStagesWithSixtyFourBitCounts) {
    Load();
    env_->AddOwnIdentity("me@example.org", PeerKey::Ec, "pw");
    auto plain = cryptotest::WritePattern(env_->work() / "p.bin", 100000);
    auto sealed = env_->work() / "p.bin.P7M";
    std::uint32_t handle = 0;
    ASSERT_EQ(Encrypt("me@example.org", plain, {}, sealed, &handle), KAVEM_S_OK);
    auto events = ProgressRecorder::Instance().events();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().stage, KAVEM_STAGE_ENCRYPT_PREPARE);
    EXPECT_EQ(events.front().done, 0u);
    std::uint64_t previous = 0;
    for (size_t i = 1; i < events.size(); ++i) {
        EXPECT_EQ(events[i].stage, KAVEM_STAGE_ENCRYPT_DATA);
        EXPECT_EQ(events[i].handle, handle);
        EXPECT_EQ(events[i].total, 100000u);
        EXPECT_GE(events[i].done, previous);
        previous = events[i].done;
    }
    EXPECT_EQ(events.back().done, 100000u);

    ProgressRecorder::Instance().Clear();
    env_->dialogs().AnswerPassword("pw");
    ASSERT_EQ(Decrypt(sealed, env_->work() / "back.bin"), KAVEM_S_OK);
    events = ProgressRecorder::Instance().events();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().stage, KAVEM_STAGE_DECRYPT_PREPARE);
    std::uint64_t envelopeSize = fs::file_size(sealed);
    for (size_t i = 1; i < events.size(); ++i) {
        EXPECT_EQ(events[i].stage, KAVEM_STAGE_DECRYPT_DATA);
        EXPECT_EQ(events[i].total, envelopeSize);
    }
    EXPECT_EQ(events.back().done, envelopeSize);
    // The key was asked between the two stages: the dialog can be hidden while it is asked.
    EXPECT_EQ(env_->dialogs().passwordRequests().size(), 1u);
}

// Calls the callback directly. 5 << 30 is 5368709120, which splits into high 1 and low 1073741824.
// (4 << 30) + 3 is 4294967299, which splits into high 1 and low 3. The recorder must rebuild both
// values exactly.
TEST_F(CryptoKavem, ProgressSplitsLargeCountsIntoHighAndLowHalves) {
    // 5 GiB total, 4 GiB + 3 done: high and low halves as the receiver reads them.
    ProgressRecorder::Instance().Clear();
    KavemCallbackTable table = KavemEnvironment::Callbacks();
    std::uint64_t total = 5ull << 30;
    std::uint64_t done = (4ull << 30) + 3;
    table.OnProgress(9, KAVEM_STAGE_DECRYPT_DATA, static_cast<std::int32_t>(total >> 32),
                     static_cast<std::int32_t>(total & 0xFFFFFFFFu),
                     static_cast<std::int32_t>(done >> 32),
                     static_cast<std::int32_t>(done & 0xFFFFFFFFu));
    auto events = ProgressRecorder::Instance().events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].total, total);
    EXPECT_EQ(events[0].done, done);
}

// One abort case: the direction and the cipher of the task to cancel.
struct AbortCase {
    const char* name;
    bool encrypt;
    const char* cipher;
};

class CryptoKavemAbort : public CryptoKavem, public testing::WithParamInterface<AbortCase> {};

TEST_P(CryptoKavemAbort, StopsWithinOneBufferAndLeavesNoOutput) {
    const AbortCase& c = GetParam();
    Load(c.cipher);
    env_->AddOwnIdentity("me@example.org", PeerKey::Ec, "pw");
    auto plain = cryptotest::WritePattern(env_->work() / "big.bin", 400000);
    auto sealed = env_->work() / "big.bin.P7M";
    // For decryption an envelope is made first and its password queued; encryption needs no
    // password.
    if (!c.encrypt) {
        ASSERT_EQ(Encrypt("me@example.org", plain, {}, sealed), KAVEM_S_OK);
        env_->dialogs().AnswerPassword("pw");
    }
    // The user cancels from another thread once the data stage has begun.
    std::atomic<int> steps{0};
    std::int32_t dataStage = c.encrypt ? KAVEM_STAGE_ENCRYPT_DATA : KAVEM_STAGE_DECRYPT_DATA;
    // steps is counted only for data-stage events, because the || test stops before ++steps for
    // any other stage. On the second such event, AbortTask runs on another thread while the task's
    // own thread waits inside this callback until that thread is joined.
    ProgressRecorder::Instance().SetObserver([&](const cryptotest::ProgressEvent& event) {
        if (event.stage != dataStage || ++steps != 2)
            return;
        std::thread([this, handle = event.handle] {
            EXPECT_EQ(api_->vtbl->AbortTask(api_, handle), KAVEM_S_OK);
        }).join();
    });
    auto output = env_->work() / "out.bin";
    std::int32_t result =
        c.encrypt ? Encrypt("me@example.org", plain, {}, output) : Decrypt(sealed, output);
    EXPECT_EQ(result, KAVEM_E_CANCELLED);
    // At most one more buffer ran after the abort.
    std::uint64_t last = 0;
    for (const auto& event : ProgressRecorder::Instance().events()) {
        if (event.stage == dataStage)
            last = event.done;
    }
    // The abort lands at about 2 × 4096 processed bytes. One more buffer brings this to about 3 ×
    // 4096, and 4 × 4096 = 16384 leaves a buffer of slack, far below the 400000-byte input.
    EXPECT_LE(last, 4u * 4096u);
    EXPECT_FALSE(fs::exists(output));
    // After an encryption only the plaintext may remain; after a decryption the envelope remains
    // as well.
    ExpectWorkFilesExactly(c.encrypt ? std::vector<std::string>{"big.bin"}
                                     : std::vector<std::string>{"big.bin", "big.bin.P7M"});
}

INSTANTIATE_TEST_SUITE_P(Crypto, CryptoKavemAbort,
                         testing::Values(AbortCase{"Encrypt", true, "AES-256-CBC"},
                                         AbortCase{"DecryptCbc", false, "AES-256-CBC"},
                                         AbortCase{"DecryptGcm", false, "AES-256-GCM"}),
                         [](const auto& info) { return std::string(info.param.name); });

// An abort before execution makes the next ExecuteTaskToFile return KAVEM_E_CANCELLED without
// writing anything. After that the handle is unknown to both calls, just like made-up handles.
TEST_F(CryptoKavem, AbortBeforeExecutionCancelsAndUnknownHandlesAreRefused) {
    Load();
    env_->AddOwnIdentity("me@example.org", PeerKey::Ec, "pw");
    auto plain = cryptotest::WritePattern(env_->work() / "a.bin", 10);
    std::uint32_t handle = 0;
    ASSERT_EQ(api_->vtbl->CreateEncryptTask(api_, "me@example.org", plain.c_str(),
                                            KAVEM_ENCRYPT_FIXED_ARGUMENTS, &handle),
              KAVEM_S_OK);
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(api_->vtbl->AbortTask(api_, handle), KAVEM_S_OK);
    auto output = env_->work() / "a.bin.P7M";
    EXPECT_EQ(api_->vtbl->ExecuteTaskToFile(api_, handle, KAVEM_EXECUTE_TO_FILE, output.c_str()),
              KAVEM_E_CANCELLED);
    EXPECT_FALSE(fs::exists(output));
    // The task is gone after its execution.
    EXPECT_EQ(api_->vtbl->ExecuteTaskToFile(api_, handle, KAVEM_EXECUTE_TO_FILE, output.c_str()),
              KAVEM_E_INVALID_TASK);
    EXPECT_EQ(api_->vtbl->AbortTask(api_, handle), KAVEM_E_INVALID_TASK);
    EXPECT_EQ(api_->vtbl->AbortTask(api_, 0xDEADBEEFu), KAVEM_E_INVALID_TASK);
    std::int32_t report = 0;
    EXPECT_EQ(api_->vtbl->ExecuteTaskToFileAndReport(api_, 12345, output.c_str(), &report),
              KAVEM_E_INVALID_TASK);
}

TEST_F(CryptoKavem, EveryRecipientCanOpenTheFile) {
    Load();
    env_->AddOwnIdentity("me@example.org", PeerKey::Ec, "pw-me");
    auto rsa = env_->AddContact("rsa@example.org", PeerKey::Rsa);
    auto ec = env_->AddContact("ec@example.org", PeerKey::Ec);
    auto plain = cryptotest::WritePattern(env_->work() / "m.bin", 5000);
    auto sealed = env_->work() / "m.bin.P7M";
    ASSERT_EQ(Encrypt("me@example.org", plain, {"RSA@example.org", "ec@example.org"}, sealed),
              KAVEM_S_OK);

    // Each recipient in turn owns the only key of this machine.
    struct Holder {
        const cryptotest::PeerIdentity* identity;
        const char* file;
    } holders[] = {{&rsa, "rsa.p12"}, {&ec, "ec.p12"}};
    for (const auto& holder : holders) {
        // Every key file is removed first, so the holder's PKCS#12 file, protected with "pw-x", is
        // the only key the middleware can use.
        for (const auto& file : cryptotest::FilesBelow(env_->data() / "keys"))
            fs::remove(file);
        ASSERT_TRUE(cryptotest::ExportPkcs12(*holder.identity, env_->data() / "keys" / holder.file,
                                             "pw-x"));
        env_->dialogs().AnswerPassword("pw-x");
        auto opened = env_->work() / (std::string("opened-") + holder.file);
        ASSERT_EQ(Decrypt(sealed, opened), KAVEM_S_OK) << holder.file;
        EXPECT_TRUE(testsupport::ReadFile(opened) == testsupport::ReadFile(plain));
    }
}

// 3 << 20 is 3 MiB, far more than a pipe buffer holds, so a reader thread drains the pipe while
// the middleware writes into it. The descriptor is passed as decimal text.
TEST_F(CryptoKavem, EncryptionIntoAPipeGivesTheSameEnvelopeInOrderAndLeavesThePipeOpen) {
    Load();
    env_->AddOwnIdentity("me@example.org", PeerKey::Ec, "pw-me");
    auto plain = cryptotest::WritePattern(env_->work() / "p.bin", 3 << 20);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::string received;
    std::thread reader([&] {
        char buffer[65536];
        for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;)
            received.append(buffer, static_cast<std::size_t>(n));
    });
    std::uint32_t handle = 0;
    ASSERT_EQ(api_->vtbl->CreateEncryptTask(api_, "me@example.org", plain.c_str(),
                                            KAVEM_ENCRYPT_FIXED_ARGUMENTS, &handle),
              KAVEM_S_OK);
    const std::string descriptor = std::to_string(ends[1]);
    const std::int32_t result = api_->vtbl->ExecuteTaskToFile(
        api_, handle, KAVEM_EXECUTE_TO_DESCRIPTOR, descriptor.c_str());
    // A zero-byte write returns 0 only on an open descriptor, so this shows the middleware left
    // the write end open.
    EXPECT_EQ(write(ends[1], "", 0), 0);  // still open: the caller closes it
    // Closing the write end gives the reader end-of-file, so it can be joined.
    close(ends[1]);
    reader.join();
    close(ends[0]);
    ASSERT_EQ(result, KAVEM_S_OK);
    const auto sealed = env_->work() / "p.bin.P7M";
    testsupport::WriteFile(sealed, received);
    env_->dialogs().AnswerPassword("pw-me");
    const auto opened = env_->work() / "p.opened";
    ASSERT_EQ(Decrypt(sealed, opened), KAVEM_S_OK);
    EXPECT_TRUE(testsupport::ReadFile(opened) == testsupport::ReadFile(plain));

    // Anything but a descriptor number is refused.
    for (const char* bad : {"", "x", "-1", "3x"}) {
        ASSERT_EQ(api_->vtbl->CreateEncryptTask(api_, "me@example.org", plain.c_str(),
                                                KAVEM_ENCRYPT_FIXED_ARGUMENTS, &handle),
                  KAVEM_S_OK);
        EXPECT_EQ(api_->vtbl->ExecuteTaskToFile(api_, handle, KAVEM_EXECUTE_TO_DESCRIPTOR, bad),
                  KAVEM_E_INVALID_ARGUMENT)
            << bad;
    }
}

TEST_F(CryptoKavem, RecipientWithoutCertificateIsReportedByName) {
    Load();
    env_->AddOwnIdentity("me@example.org", PeerKey::Ec, "pw");
    auto plain = cryptotest::WritePattern(env_->work() / "x.bin", 10);
    std::uint32_t handle = 0;
    ASSERT_EQ(api_->vtbl->CreateEncryptTask(api_, "me@example.org", plain.c_str(),
                                            KAVEM_ENCRYPT_FIXED_ARGUMENTS, &handle),
              KAVEM_S_OK);
    // An address without a certificate fails, and the failure detail names exactly that address.
    EXPECT_EQ(api_->vtbl->AddRecipient(api_, handle, "unknown@example.org", parameters_),
              KAVEM_E_NO_CERTIFICATE);
    EXPECT_EQ(LastDetail(), "unknown@example.org");
    // Adding the own identity again adds nothing.
    EXPECT_EQ(api_->vtbl->AddRecipient(api_, handle, "ME@example.org", parameters_),
              KAVEM_S_ALREADY_RECIPIENT);
    EXPECT_EQ(api_->vtbl->CloseTask(api_, handle), KAVEM_S_OK);

    // No certificate for the own identity, and no key library to create one.
    KavemCallbackTable none{};
    api_->vtbl->SetCallbackTable(api_, &none);
    EXPECT_EQ(api_->vtbl->CreateEncryptTask(api_, "other@example.org", plain.c_str(),
                                            KAVEM_ENCRYPT_FIXED_ARGUMENTS, &handle),
              KAVEM_E_NO_CERTIFICATE);
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(LastDetail(), "other@example.org");
}

TEST_F(CryptoKavem, NewUserGetsAnIdentityWhenEncryptingForHimself) {
    Load();
    // The scripted dialog answers the request for a new identity with an EC identity protected by
    // "new-pw".
    env_->dialogs().AnswerNewIdentity(cryptotest::EcIdentity("new-pw"));
    auto plain = cryptotest::WritePattern(env_->work() / "n.bin", 100);
    auto sealed = env_->work() / "n.bin.P7M";
    ASSERT_EQ(Encrypt("fresh@example.org", plain, {}, sealed), KAVEM_S_OK) << LastDetail();
    // Exactly one new-identity request is expected, for the address being encrypted for.
    EXPECT_EQ(env_->dialogs().newIdentityRequests(), std::vector<std::string>{"fresh@example.org"});
    env_->dialogs().AnswerPassword("new-pw");
    ASSERT_EQ(Decrypt(sealed, env_->work() / "n.out"), KAVEM_S_OK);
    EXPECT_TRUE(testsupport::ReadFile(env_->work() / "n.out") == testsupport::ReadFile(plain));
}

// Kinds of damage applied to an envelope written by the middleware itself.
enum class Damage {
    TruncateHeader,
    TruncateMiddle,
    DropLastByte,
    DropTrailer,
    FlipPadding,
    FlipContent,
    FlipTag,
    AppendGarbageInside
};

// One damage case: cipher, kind of damage and the expected Decrypt code.
struct DamageCase {
    const char* name;
    const char* cipher;
    Damage damage;
    std::int32_t expected;
};

class CryptoKavemDamagedFile : public CryptoKavem,
                               public testing::WithParamInterface<DamageCase> {};

// Plaintext of 4096 bytes: a multiple of the block size, so the last CBC block is all padding
// (16 bytes of 0x10) and flipping a bit of the block before it always breaks the padding.
TEST_P(CryptoKavemDamagedFile, IsRefusedWithItsCodeAndLeavesNoOutput) {
    // The envelope is read back, damaged in memory and written back before decryption.
    const DamageCase& c = GetParam();
    Load(c.cipher);
    env_->AddOwnIdentity("me@example.org", PeerKey::Ec, "pw");
    auto plain = cryptotest::WritePattern(env_->work() / "d.bin", 4096);
    auto sealed = env_->work() / "d.bin.P7M";
    ASSERT_EQ(Encrypt("me@example.org", plain, {}, sealed), KAVEM_S_OK);
    std::string bytes = testsupport::ReadFile(sealed);
    const bool gcm = std::string(c.cipher) == "AES-256-GCM";
    // Where the content ends: CBC content is the last 4112 bytes; GCM content is followed by
    // the tag (04 10 + 16 bytes).
    std::size_t contentEnd = gcm ? bytes.size() - 18 : bytes.size();
    // For CBC, an envelope of S bytes has its content from S − 4112 to S. For GCM the content runs
    // from S − 18 − 4096 to S − 18. For CBC, contentEnd is the file end, so DropTrailer would
    // change nothing; it is used only with GCM.
    std::size_t contentBegin = contentEnd - (gcm ? 4096 : 4112);
    switch (c.damage) {
        case Damage::TruncateHeader:
            // Cuts the file in the middle of the header, before any content.
            bytes.resize(contentBegin / 2);
            break;
        case Damage::TruncateMiddle:
            // Keeps 2000 bytes of content and drops the rest.
            bytes.resize(contentBegin + 2000);
            break;
        case Damage::DropLastByte:
            bytes.pop_back();
            break;
        case Damage::DropTrailer:
            bytes.resize(contentEnd);
            break;
        case Damage::FlipPadding:
            // The last block occupies contentEnd − 16 to contentEnd − 1, so this is the last byte
            // of the block before it. In CBC that flips the final decrypted byte, turning the
            // padding value 0x10 into 0x11, which is invalid.
            bytes[contentEnd - 17] ^= 0x01;
            break;
        case Damage::FlipContent:
            bytes[contentBegin + 100] ^= 0x40;
            break;
        case Damage::FlipTag:
            // The last byte of a GCM envelope lies inside the tag.
            bytes[bytes.size() - 1] ^= 0x01;
            break;
        case Damage::AppendGarbageInside:
            // The outer length no longer matches what it encloses.
            bytes[3] ^= 0x01;
            break;
    }
    testsupport::WriteFile(sealed, bytes);
    env_->dialogs().AnswerPassword("pw");
    auto output = env_->work() / "d.out";
    EXPECT_EQ(Decrypt(sealed, output), c.expected);
    EXPECT_FALSE(fs::exists(output));
    ExpectWorkFilesExactly({"d.bin", "d.bin.P7M"});
    // The failure detail names the envelope's path.
    EXPECT_EQ(LastDetail(), sealed.string());
}

INSTANTIATE_TEST_SUITE_P(
    Crypto, CryptoKavemDamagedFile,
    testing::Values(
        DamageCase{"CbcTruncatedHeader", "AES-256-CBC", Damage::TruncateHeader, KAVEM_E_DAMAGED},
        DamageCase{"CbcTruncatedContent", "AES-256-CBC", Damage::TruncateMiddle, KAVEM_E_DAMAGED},
        DamageCase{"CbcLastByteMissing", "AES-256-CBC", Damage::DropLastByte, KAVEM_E_DAMAGED},
        DamageCase{"CbcBrokenPadding", "AES-256-CBC", Damage::FlipPadding, KAVEM_E_DAMAGED},
        DamageCase{"CbcBadOuterLength", "AES-256-CBC", Damage::AppendGarbageInside,
                   KAVEM_E_DAMAGED},
        DamageCase{"GcmTruncatedContent", "AES-256-GCM", Damage::TruncateMiddle, KAVEM_E_DAMAGED},
        DamageCase{"GcmTagMissing", "AES-256-GCM", Damage::DropTrailer, KAVEM_E_DAMAGED},
        DamageCase{"GcmFlippedContent", "AES-256-GCM", Damage::FlipContent, KAVEM_E_DAMAGED},
        DamageCase{"GcmFlippedTag", "AES-256-GCM", Damage::FlipTag, KAVEM_E_DAMAGED}),
    [](const auto& info) { return std::string(info.param.name); });

// The envelope is addressed to the own identity and to the friend. Once the own key is replaced by
// an unrelated one, decryption must fail with KAVEM_E_NO_PRIVATE_KEY without any password request.
TEST_F(CryptoKavem, FileForSomebodyElseNeedsNoPasswordAndFails) {
    Load();
    env_->AddOwnIdentity("me@example.org", PeerKey::Ec, "pw");
    env_->AddContact("friend@example.org", PeerKey::Ec);
    auto plain = cryptotest::WritePattern(env_->work() / "f.bin", 100);
    auto sealed = env_->work() / "f.bin.P7M";
    ASSERT_EQ(Encrypt("me@example.org", plain, {"friend@example.org"}, sealed), KAVEM_S_OK);
    // This machine now only holds an unrelated key.
    fs::remove(env_->data() / "keys" / "me@example.org.p12");
    env_->AddOwnIdentity("other@example.org", PeerKey::Ec, "pw2");
    auto output = env_->work() / "f.out";
    EXPECT_EQ(Decrypt(sealed, output), KAVEM_E_NO_PRIVATE_KEY);
    EXPECT_TRUE(env_->dialogs().passwordRequests().empty());
    EXPECT_FALSE(fs::exists(output));
    EXPECT_EQ(LastDetail(), sealed.string());
}

// Three wrong passwords are queued, and the failure names the identity. Then an empty answer,
// which stands for cancelling, must give KAVEM_E_CANCELLED with no output and no leftover files.
TEST_F(CryptoKavem, WrongPasswordNamesTheIdentityAndCancelIsSilent) {
    Load();
    env_->AddOwnIdentity("me@example.org", PeerKey::Ec, "right");
    auto plain = cryptotest::WritePattern(env_->work() / "w.bin", 100);
    auto sealed = env_->work() / "w.bin.P7M";
    ASSERT_EQ(Encrypt("me@example.org", plain, {}, sealed), KAVEM_S_OK);
    for (const char* wrong : {"a", "b", "c"})
        env_->dialogs().AnswerPassword(wrong);
    auto output = env_->work() / "w.out";
    EXPECT_EQ(Decrypt(sealed, output), KAVEM_E_WRONG_PASSWORD);
    EXPECT_EQ(LastDetail(), "me@example.org");
    env_->dialogs().AnswerPassword(std::nullopt);
    EXPECT_EQ(Decrypt(sealed, output), KAVEM_E_CANCELLED);
    EXPECT_FALSE(fs::exists(output));
    ExpectWorkFilesExactly({"w.bin", "w.bin.P7M"});
}

// One input that is not a usable envelope, with the code Decrypt must return for it.
struct NotEnvelopeCase {
    const char* name;
    std::string content;
    std::int32_t expected;
};

class CryptoKavemNotEnvelope : public CryptoKavem,
                               public testing::WithParamInterface<NotEnvelopeCase> {};

// Each of these inputs must be refused before any password is asked, and no output may be written.
TEST_P(CryptoKavemNotEnvelope, IsRefused) {
    Load();
    env_->AddOwnIdentity("me@example.org", PeerKey::Ec, "pw");
    auto source = testsupport::WriteFile(env_->work() / "in.p7m", GetParam().content);
    auto output = env_->work() / "in.out";
    EXPECT_EQ(Decrypt(source, output), GetParam().expected);
    EXPECT_FALSE(fs::exists(output));
    EXPECT_TRUE(env_->dialogs().passwordRequests().empty());
}

// The byte strings contain zero bytes, so their lengths (17 and 45) are given explicitly;
// otherwise the std::string would stop at the first zero byte. Every input is KAVEM_E_NOT_ENVELOPE
// except the envelope without content, which is KAVEM_E_UNSUPPORTED.
const NotEnvelopeCase kNotEnvelopeCases[] = {
    NotEnvelopeCase{"Empty", "", KAVEM_E_NOT_ENVELOPE},
    NotEnvelopeCase{"PlainText", "Dear Sir,\nplease find attached...\n", KAVEM_E_NOT_ENVELOPE},
    NotEnvelopeCase{"PemCertificate", "-----BEGIN CERTIFICATE-----\nMIIB\n", KAVEM_E_NOT_ENVELOPE},
    // SignedData (1.2.840.113549.1.7.2) is a ContentInfo, but not an envelope.
    NotEnvelopeCase{"SignedData",
                    std::string("\x30\x0f\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x07\x02\xa0\x02"
                                "\x30\x00",
                                17),
                    KAVEM_E_NOT_ENVELOPE},
    NotEnvelopeCase{"MimeText", "Content-Type: text/plain\n\nhello\n", KAVEM_E_NOT_ENVELOPE},
    // EnvelopedData without any content inside.
    NotEnvelopeCase{"EnvelopeWithoutContent",
                    std::string("\x30\x2b\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x07\x03\xa0\x1e"
                                "\x30\x1c\x02\x01\x00\x31\x00\x30\x15\x06\x09\x2a\x86\x48\x86"
                                "\xf7\x0d\x01\x07\x01\x30\x08\x06\x06\x2b\x06\x01\x04\x01\x01",
                                45),
                    KAVEM_E_UNSUPPORTED}};

INSTANTIATE_TEST_SUITE_P(Crypto, CryptoKavemNotEnvelope, testing::ValuesIn(kNotEnvelopeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A missing source, and a folder given as the source, both fail with KAVEM_E_READ_SOURCE. A target
// inside a folder that does not exist fails with KAVEM_E_WRITE_OUTPUT. In each checked case the
// detail names the path.
TEST_F(CryptoKavem, UnreadableSourceAndUnwritableTargetAreReported) {
    Load();
    env_->AddOwnIdentity("me@example.org", PeerKey::Ec, "pw");
    std::uint32_t handle = 0;
    auto missing = env_->work() / "missing.bin";
    EXPECT_EQ(api_->vtbl->CreateDecryptTask(api_, missing.c_str(), KAVEM_RESERVED, &handle),
              KAVEM_E_READ_SOURCE);
    EXPECT_EQ(LastDetail(), missing.string());
    EXPECT_EQ(api_->vtbl->CreateEncryptTask(api_, "me@example.org", env_->work().c_str(),
                                            KAVEM_ENCRYPT_FIXED_ARGUMENTS, &handle),
              KAVEM_E_READ_SOURCE);

    auto plain = cryptotest::WritePattern(env_->work() / "u.bin", 100);
    auto target = env_->work() / "no-such-folder" / "u.bin.P7M";
    EXPECT_EQ(Encrypt("me@example.org", plain, {}, target), KAVEM_E_WRITE_OUTPUT);
    EXPECT_EQ(LastDetail(), target.string());
}

}  // namespace
