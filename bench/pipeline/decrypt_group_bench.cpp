// Decrypts 1,000 small envelopes (1 to 16 KiB) with the program's decryption queue, in one
// process, against a loop of `openssl cms -decrypt` over the same files and against the
// private-key floor: the same number of bare private-key operations of the identity (ECDH
// derivations for P-256, RSA decryptions for RSA-3072), done one after the other by OpenSSL in
// this process. Goals: for P-256 the queue at least 20 times faster than the loop; for RSA-3072
// the queue within 1.25 times the floor.
//
//   decrypt_group_bench [--files N] [--key rsa|ec] [--dir FOLDER] [--queue-only]
//
// --key chooses the identity: RSA-3072 (default) or P-256, the two kinds the program creates.
// --queue-only skips the other contenders (for profiling the queue).
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "crypto/key_mgr_ex.h"
#include "crypto/keylib/key_library.h"
#include "crypto/middleware_adapter.h"
#include "engine/crypt_request.h"
#include "engine/engine_sync.h"
#include "engine/messages.h"
#include "engine/pipeline/pipeline_context.h"
#include "engine/task_queue.h"
#include "engine/thread_registry.h"
#include "engine/worker_thread.h"
#include "platform/queue_target.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The email that goes into the certificate's subject and subjectAltName in main; EncryptAll uses
// it as the recipient of every encryption.
constexpr const char* kIdentity = "bench@example.org";
// Protects the PKCS#12 bundle created in main. The hook installed by Bind answers every password
// request with this same value.
constexpr const char* kPassword = "bench-pw";

// Elapsed seconds as a fraction, on the steady clock, so changes to the system clock do not skew
// the timings.
double Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs argv as a child with its output discarded; its exit status, or -1.
int Run(const std::vector<std::string>& argv) {
    // The char* pointers borrow from argv's strings, which stay alive until execvp. The trailing
    // nullptr ends the list, as execvp requires.
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = fork();
    // In the child, standard output and error go to /dev/null. _exit(127) ends the child if execvp
    // fails, without running the parent's atexit handlers or flushing its copied stdio buffers,
    // and the caller then sees a non-zero status.
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    // A failed fork, a failed wait or a child killed by a signal all give -1.
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadAll(const fs::path& path) {
    // Binary mode reads the bytes unchanged, so the comparisons in CountDifferences are exact.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Binds the plugin with the bench's data folder and a password answer.
std::unique_ptr<crypto::CKeyMgrEx> Bind(const fs::path& data) {
    // A library found by the search wins; the build-time path is used only when the search returns
    // an empty string.
    std::string plugin = crypto::FindKavemLibrary();
    if (plugin.empty())
        plugin = ORVO_BENCH_KAVEM_PLUGIN;
    auto binding = std::make_unique<crypto::CKeyMgrEx>(plugin);
    if (!binding->IsBound())
        return nullptr;
    // The data folder and the password hook are set before Startup reads common.se, and InitModual
    // runs last with the bound interface.
    keylib::SetComonseFilePath(data.string());
    keylib::KeyLibraryHooks hooks;
    hooks.askPassword = [](const keylib::PasswordRequest&) {
        return std::optional<std::string>(kPassword);
    };
    keylib::SetKeyLibraryHooks(hooks);
    // A negative Startup result counts as failure, and the binding is dropped with the returned
    // nullptr.
    if (binding->Startup((data / "common.se").string()) < 0)
        return nullptr;
    keylib::InitModual(0, binding->Interface());
    // As the program does by default: a key unlocked once stays unlocked for the run.
    keylib::SetDecEnabled(1);
    return binding;
}

// Each plain file F is encrypted for kIdentity into folder/F.P7M, the same names main put into
// envelopes. The handle is released whether creation and execution succeeded or not. The first
// negative result stops the loop, and that result is printed as the eight hex digits of its
// unsigned bit pattern.
bool EncryptAll(crypto::KeyMgrExMiddleware& middleware, const std::vector<fs::path>& plain,
                const fs::path& folder) {
    for (const auto& file : plain) {
        engine::TaskHandle handle = 0;
        std::int32_t result = middleware.CreateEncryptTask(kIdentity, file.string(), &handle);
        if (result >= 0)
            result = middleware.ExecuteTaskToFile(
                handle, (folder / (file.filename().string() + ".P7M")).string());
        middleware.ReleaseTask(handle);
        if (result < 0) {
            std::fprintf(stderr, "encryption of %s: middleware failure 0x%08X\n", file.c_str(),
                         static_cast<unsigned>(result));
            return false;
        }
    }
    return true;
}

// The program's way: requests of at most 260 files go to the decryption queue, each a group
// with its own progress target, as the main window would create them.
bool DecryptWithQueue(crypto::KeyMgrExMiddleware& middleware,
                      const std::vector<fs::path>& envelopes, const fs::path& out) {
    // The pipelines are installed on the process-wide thread manager and sync object; the last
    // context member stays null.
    engine::PipelineContext context{middleware, engine::CThreadMgrEx::Instance(), engine::Sync(),
                                    nullptr};
    engine::InstallPipelines(context);
    std::vector<std::shared_ptr<platform::QueueTarget>> dialogs;
    int groupsDone = 0;
    // Both handlers capture this function's locals by reference, so every target is unregistered
    // before the function returns. The main-window handler ignores everything except a
    // group-dialog message that carries a CryptTask. For such a message it creates a dialog target
    // that counts kWmCryptDone messages whose wParam ends a group. It registers that dialog under
    // the task's group id, keeps it alive in dialogs and then sets dialogReady.
    auto mainWindow = platform::QueueTarget::Create([&](const platform::Message& m) {
        const auto* task = m.PayloadAs<engine::CryptTask>();
        if (m.msg != engine::kWmCreateGroupDialog || task == nullptr)
            return;
        auto dialog = platform::QueueTarget::Create([&](const platform::Message& d) {
            if (d.msg == engine::kWmCryptDone && engine::EndsGroup(d.wParam))
                ++groupsDone;
        });
        engine::CThreadMgrEx::Instance().RegisterGroupDialog(task->GroupId, dialog->id());
        dialogs.push_back(dialog);
        engine::Sync().dialogReady.Set();
    });
    // The main window's id goes into the shared sync state; teardown resets it to 0.
    engine::Sync().mainWindow = mainWindow->id();

    int groups = 0;
    // Envelopes are cut into consecutive requests of kMaxRequestItems each. If that is 260, 1,000
    // envelopes make four requests of 260, 260, 260 and 220, and groups ends at 4.
    for (std::size_t first = 0; first < envelopes.size(); first += engine::kMaxRequestItems) {
        auto request = engine::NewRequest();
        request->Kind = engine::kKindDecrypt;
        request->SetTarget(out.string());
        for (std::size_t i = first; i < envelopes.size() && i < first + engine::kMaxRequestItems;
             ++i)
            request->AddItem(envelopes[i].string());
        // If the queue refuses a request, the function returns false at once.
        if (!engine::CTaskQueue::Instance().AddTask(*request))
            return false;
        ++groups;
    }
    // Each wait pumps the main window and, through the predicate, every dialog created so far.
    // finished becomes true once one group end has been counted per request, and it is false after
    // 30 minutes.
    bool finished = mainWindow->PumpUntil(
        [&] {
            for (auto& dialog : dialogs)
                dialog->Pump();
            return groupsDone == groups;
        },
        std::chrono::minutes(30));
    // Teardown runs whether or not the groups finished. It stops the queue, releases the worker
    // threads, clears the main-window id and unregisters all targets.
    engine::CTaskQueue::Instance().Shutdown();
    engine::CThreadMgrEx::Instance().ReleaseThreadAndGdiSource(true);
    engine::Sync().mainWindow = 0;
    mainWindow->Unregister();
    for (auto& dialog : dialogs)
        dialog->Unregister();
    return finished;
}

// Starts one openssl process per envelope, and each process loads the key and certificate again.
// Output goes to out/stem, so note-3.bin.P7M becomes note-3.bin, the name CountDifferences checks.
// The first non-zero exit stops the loop.
bool DecryptWithOpenssl(const std::vector<fs::path>& envelopes, const fs::path& out,
                        const fs::path& key, const fs::path& cert) {
    for (const auto& envelope : envelopes) {
        fs::path result = out / envelope.stem();
        if (Run({"openssl", "cms", "-decrypt", "-binary", "-inform", "DER", "-in",
                 envelope.string(), "-inkey", key.string(), "-recip", cert.string(), "-out",
                 result.string()}) != 0)
            return false;
    }
    return true;
}

// The plugin alone, one call after the other, for comparison with the queue's overhead.
bool DecryptDirectly(crypto::KeyMgrExMiddleware& middleware, const std::vector<fs::path>& envelopes,
                     const fs::path& out) {
    // Uses the same create, execute and release sequence as EncryptAll, with no queue, groups or
    // messages. Each envelope is decrypted into out/stem, and the first negative result returns
    // false.
    for (const auto& envelope : envelopes) {
        engine::TaskHandle handle = 0;
        std::int32_t result = middleware.CreateDecryptTask(envelope.string(), &handle);
        if (result >= 0)
            result =
                middleware.ExecuteTaskToFileAndReport(handle, (out / envelope.stem()).string());
        middleware.ReleaseTask(handle);
        if (result < 0)
            return false;
    }
    return true;
}

// These deleters let unique_ptr free OpenSSL keys and contexts on every early return in
// PrivateKeyFloor.
struct PkeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxDeleter {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyDeleter>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter>;

// key.pem was written with -nodes, so no password callback is passed. A file that cannot be opened
// or parsed gives an empty pointer.
PkeyPtr ReadPrivateKey(const fs::path& path) {
    FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr)
        return nullptr;
    PkeyPtr key(PEM_read_PrivateKey(file, nullptr, nullptr, nullptr));
    std::fclose(file);
    return key;
}

// The time of `count` bare private-key operations of the identity, one after the other: ECDH
// with a fixed peer key (EC), or decryption of a wrapped 32-byte content key with PKCS#1 v1.5
// padding, the key transport of the envelopes (RSA). A negative time when OpenSSL fails.
double PrivateKeyFloor(const fs::path& keyFile, bool ec, int count) {
    PkeyPtr key = ReadPrivateKey(keyFile);
    if (!key)
        return -1;
    PkeyCtxPtr context(EVP_PKEY_CTX_new(key.get(), nullptr));
    if (!context)
        return -1;
    if (ec) {
        // A throwaway peer key is generated and the secret length is queried with a null buffer,
        // both before the clock starts. Only the count derivations are timed.
        PkeyPtr peer(EVP_EC_gen("P-256"));
        std::size_t size = 0;
        if (!peer || EVP_PKEY_derive_init(context.get()) != 1 ||
            EVP_PKEY_derive_set_peer(context.get(), peer.get()) != 1 ||
            EVP_PKEY_derive(context.get(), nullptr, &size) != 1)
            return -1;
        std::vector<unsigned char> secret(size);
        auto start = Clock::now();
        for (int i = 0; i < count; ++i) {
            // length is reset on each pass because EVP_PKEY_derive overwrites it with the size it
            // wrote.
            std::size_t length = secret.size();
            if (EVP_PKEY_derive(context.get(), secret.data(), &length) != 1)
                return -1;
        }
        return Since(start);
    }
    // A fixed 32-byte content key is wrapped once with the public half, through a second context.
    // For RSA-3072, wrappedSize comes back as the 384-byte modulus size.
    std::vector<unsigned char> contentKey(32, 0x5A);
    PkeyCtxPtr sealer(EVP_PKEY_CTX_new(key.get(), nullptr));
    std::size_t wrappedSize = 0;
    if (!sealer || EVP_PKEY_encrypt_init(sealer.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(sealer.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_encrypt(sealer.get(), nullptr, &wrappedSize, contentKey.data(),
                         contentKey.size()) != 1)
        return -1;
    std::vector<unsigned char> wrapped(wrappedSize);
    if (EVP_PKEY_encrypt(sealer.get(), wrapped.data(), &wrappedSize, contentKey.data(),
                         contentKey.size()) != 1 ||
        EVP_PKEY_decrypt_init(context.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) != 1)
        return -1;
    // The output buffer gets the wrapped size, which is an upper bound for PKCS#1 v1.5 plaintext.
    // Every pass must recover exactly 32 bytes, or the floor is reported as failed.
    std::vector<unsigned char> unwrapped(wrapped.size());
    auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        std::size_t length = unwrapped.size();
        if (EVP_PKEY_decrypt(context.get(), unwrapped.data(), &length, wrapped.data(),
                             wrappedSize) != 1 ||
            length != contentKey.size())
            return -1;
    }
    return Since(start);
}

// Compares each plain file with folder/<its name>. A missing result or any byte difference counts
// once, so the result ranges from 0 to plain.size().
int CountDifferences(const std::vector<fs::path>& plain, const fs::path& folder) {
    int differences = 0;
    for (const auto& file : plain) {
        fs::path result = folder / file.filename();
        if (!fs::exists(result) || ReadAll(result) != ReadAll(file))
            ++differences;
    }
    return differences;
}

}  // namespace

int main(int argc, char** argv) {
    // Unknown arguments are skipped. --key with any value but ec selects RSA, and a non-numeric
    // --files gives 0, which leads to the usage message.
    int files = 1000;
    bool queueOnly = false;
    bool ec = false;
    std::string base = fs::temp_directory_path().string();
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--queue-only") == 0)
            queueOnly = true;
        else if (std::strcmp(argv[i], "--files") == 0 && i + 1 < argc)
            files = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc)
            base = argv[++i];
        else if (std::strcmp(argv[i], "--key") == 0 && i + 1 < argc)
            ec = std::strcmp(argv[++i], "ec") == 0;
    }
    // mkdtemp replaces the XXXXXX inside pattern's own buffer. A failure, or a file count below 1,
    // ends the run with exit code 2.
    std::string pattern = (fs::path(base) / "decrypt-group-bench-XXXXXX").string();
    if (files <= 0 || mkdtemp(pattern.data()) == nullptr) {
        std::fprintf(stderr,
                     "usage: decrypt_group_bench [--files N>0] [--key rsa|ec] "
                     "[--dir FOLDER] [--queue-only]\n");
        return 2;
    }
    const fs::path dir = pattern;
    const fs::path data = dir / "data";
    fs::create_directories(data / "keys");
    fs::create_directories(data / "certs");
    const fs::path runtime = dir / "run";
    fs::create_directories(runtime);
    // The runtime folder is made owner-only (0700), as XDG_RUNTIME_DIR expects. Both variables are
    // set before any of the program's libraries are used in this process.
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    setenv("ORVO_DATA_DIR", data.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

    const fs::path key = dir / "key.pem";
    const fs::path cert = dir / "cert.pem";
    // openssl req makes a self-signed certificate with a P-256 key or an rsa:3072 key. Its subject
    // and subjectAltName carry kIdentity's address.
    std::vector<std::string> request = {"openssl", "req", "-x509", "-nodes", "-newkey"};
    if (ec)
        request.insert(request.end(), {"ec", "-pkeyopt", "ec_paramgen_curve:P-256"});
    else
        request.push_back("rsa:3072");
    request.insert(request.end(),
                   {"-keyout", key.string(), "-out", cert.string(), "-subj",
                    std::string("/CN=bench/emailAddress=") + kIdentity, "-addext",
                    std::string("subjectAltName=email:") + kIdentity, "-days", "30"});
    // The key and certificate are bundled into data/keys/bench.p12 under kPassword, and -certpbe
    // NONE leaves the certificate unencrypted inside the bundle. ready is false if either openssl
    // run exits non-zero.
    bool ready = Run(request) == 0 &&
                 Run({"openssl", "pkcs12", "-export", "-inkey", key.string(), "-in", cert.string(),
                      "-out", (data / "keys" / "bench.p12").string(), "-passout",
                      std::string("pass:") + kPassword, "-certpbe", "NONE"}) == 0;
    // This is the configuration file Bind passes to Startup. It is written even when ready is
    // false.
    std::ofstream(data / "common.se")
        << "KeyFolder=" << (data / "keys").string()
        << "\nCertificateFolder=" << (data / "certs").string() << "\nContentCipher=AES-256-CBC\n";
    // Bind is skipped when openssl failed. Either failure removes the whole temporary folder and
    // exits with 1.
    auto binding = ready ? Bind(data) : nullptr;
    if (!binding) {
        std::fprintf(stderr, "cannot make the bench identity or bind the plugin\n");
        fs::remove_all(dir);
        return 1;
    }
    crypto::KeyMgrExMiddleware middleware(*binding);

    const fs::path plainFolder = dir / "plain";
    const fs::path envelopeFolder = dir / "encrypted";
    fs::create_directories(plainFolder);
    fs::create_directories(envelopeFolder);
    std::vector<fs::path> plain;
    std::vector<fs::path> envelopes;
    // The fixed seed makes the same files on every run. Each file takes one generator step for its
    // size, 1024 + state % 15360, which gives 1,024 to 16,383 bytes. It then takes one step per
    // byte and keeps the top 8 bits of the state.
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < files; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        std::string bytes(1024 + state % (15 * 1024), '\0');
        for (auto& c : bytes) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            c = static_cast<char>(state >> 56);
        }
        fs::path file = plainFolder / ("note-" + std::to_string(i) + ".bin");
        std::ofstream(file, std::ios::binary) << bytes;
        plain.push_back(file);
        // Envelope names are set here as the file name plus .P7M, which matches what EncryptAll
        // writes.
        envelopes.push_back(envelopeFolder / (file.filename().string() + ".P7M"));
    }
    if (!EncryptAll(middleware, plain, envelopeFolder)) {
        std::fprintf(stderr, "cannot encrypt the bench files\n");
        fs::remove_all(dir);
        return 1;
    }
    std::printf("%d envelopes of 1 to 16 KiB for one %s identity in %s\n", files,
                ec ? "P-256" : "RSA-3072", dir.c_str());

    const fs::path ours = dir / "ours";
    const fs::path theirs = dir / "openssl";
    fs::create_directories(ours);
    fs::create_directories(theirs);
    // The floor right before and right after the queue, so that it sees the machine as the
    // queue did; the lower of the two counts (a machine shared with other work only slows).
    double floorSeconds = queueOnly ? 0 : PrivateKeyFloor(key, ec, files);
    // Only the queue call is timed; creating the plain files and envelopes happened before the
    // clock starts.
    auto start = Clock::now();
    bool oursOk = DecryptWithQueue(middleware, envelopes, ours);
    double ourSeconds = Since(start);
    if (!queueOnly) {
        const double again = PrivateKeyFloor(key, ec, files);
        // If either floor run failed or measured 0, the floor becomes -1, and that later makes the
        // exit code 1.
        floorSeconds = again > 0 && floorSeconds > 0 ? std::min(floorSeconds, again) : -1;
    }
    if (queueOnly) {
        // In queue-only mode, a queue that did not finish counts every file as wrong. The other
        // contenders never run in this mode.
        const int differences = oursOk ? CountDifferences(plain, ours) : files;
        std::printf("decryption queue   %8.2f s (%d of %d files wrong or missing)\n", ourSeconds,
                    differences, files);
        fs::remove_all(dir);
        return differences == 0 ? 0 : 1;
    }
    // The direct plugin run and the openssl loop come after the second floor measurement, so
    // neither runs between the two floor measurements.
    const fs::path direct = dir / "direct";
    fs::create_directories(direct);
    start = Clock::now();
    bool directOk = DecryptDirectly(middleware, envelopes, direct);
    double directSeconds = Since(start);
    start = Clock::now();
    bool theirsOk = DecryptWithOpenssl(envelopes, theirs, key, cert);
    double theirSeconds = Since(start);

    int ourDifferences = oursOk ? CountDifferences(plain, ours) : files;
    int theirDifferences = theirsOk ? CountDifferences(plain, theirs) : files;
    // For example, 60 s for the openssl loop and 2.5 s for the queue give 24x, which meets the
    // P-256 goal. A queue time of zero prints 0.
    double speedup = ourSeconds > 0 ? theirSeconds / ourSeconds : 0;
    std::printf("decryption queue   %8.2f s (%d of %d files wrong or missing)\n", ourSeconds,
                ourDifferences, files);
    std::printf("plugin calls alone %8.2f s (%d of %d files wrong or missing)\n", directSeconds,
                directOk ? CountDifferences(plain, direct) : files, files);
    std::printf("openssl cms loop   %8.2f s (%d of %d files wrong or missing)\n", theirSeconds,
                theirDifferences, files);
    std::printf("private-key floor  %8.2f s (%d bare %s)\n", floorSeconds, files,
                ec ? "ECDH derivations" : "RSA decryptions");
    // For example, a 5 s queue over a 4.2 s floor gives 1.19x, within the RSA goal, and a failed
    // floor prints 0. Each goal verdict is printed only for its own key type.
    const double overFloor = floorSeconds > 0 ? ourSeconds / floorSeconds : 0;
    std::printf("queue against the openssl loop: %.1fx faster%s\n", speedup,
                ec ? (speedup >= 20 ? " (goal >= 20x: met)" : " (goal >= 20x: MISSED)") : "");
    std::printf(
        "queue against the private-key floor: %.2fx the floor%s\n", overFloor,
        ec ? "" : (overFloor <= 1.25 ? " (goal <= 1.25x: met)" : " (goal <= 1.25x: MISSED)"));
    fs::remove_all(dir);
    // The exit code depends on correct queue output, correct openssl output and a valid floor.
    // Neither the direct run's correctness nor whether the goals were met affects it.
    return ourDifferences == 0 && theirDifferences == 0 && floorSeconds > 0 ? 0 : 1;
}
