// Encrypts and decrypts one large file (1 GiB by default) with our middleware plugin and with
// `openssl cms`, each in its own process, and prints wall time and peak resident memory with our
// figures as ratios of openssl's. Goals: peak RSS at most 32 MiB; decryption at most 0.25 of
// openssl's time; encryption at most 1.05 of `openssl cms -encrypt -stream`.
// With --token the same envelope is also decrypted with the key on a SoftHSM2 token (made here
// with softhsm2-util and pkcs11-tool) and compared with the key file's decryption: the token
// adds one private-key operation, so time and peak memory should stay about the same.
//
//   kavem_bench [--size-mb N] [--dir FOLDER] [--token]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "crypto/key_mgr_ex.h"
#include "crypto/keylib/key_library.h"
#include "crypto/middleware_adapter.h"

namespace fs = std::filesystem;

namespace {

// One child's result: wall time from just before fork until the child is reaped, and peak resident
// set in KiB as wait4 reports it. Its exit code is 128 when the child ended by a signal, and stays
// -1 when it could not be started or reaped.
struct Measure {
    double seconds = 0;
    long peakKib = 0;
    int status = -1;
};

// Runs argv as a child and measures it; a quiet child's output goes nowhere.
Measure RunMeasured(const std::vector<std::string>& argv, bool quiet = false) {
    // The pointers refer into argv's strings, which stay alive through the exec; execvp needs the
    // closing null.
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The clock starts before fork, so fork and exec count toward the child's time.
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        if (quiet) {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
        }
        execvp(args[0], args.data());
        // Reached only when exec failed; _exit keeps the child from flushing the parent's stdio
        // buffers or running its atexit handlers, and 127 becomes the status.
        _exit(127);
    }
    Measure measure;
    int status = 0;
    struct rusage usage {};
    // wait4 is used instead of waitpid because it also fills in the child's resource usage, whose
    // ru_maxrss gives the peak.
    if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
        measure.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        measure.peakKib = usage.ru_maxrss;
        measure.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    }
    return measure;
}

bool Run(const std::vector<std::string>& argv) {
    return RunMeasured(argv, true).status == 0;
}

// Fills the file with xorshift words from a fixed seed, so every run writes the same bytes. Each
// pass makes 131072 words, 1 MiB, and the last pass is cut to what is left: 2.5 MiB gives two full
// blocks and half of a third.
void WritePlain(const fs::path& path, std::uint64_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<std::uint64_t> block(1 << 17);
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (std::uint64_t left = size; left > 0;) {
        for (auto& word : block) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        std::size_t n = static_cast<std::size_t>(
            std::min<std::uint64_t>(left, block.size() * sizeof(std::uint64_t)));
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
        left -= n;
    }
}

// Compares sizes first, then 1 MiB at a time; a missing file makes file_size throw.
bool SameContent(const fs::path& a, const fs::path& b) {
    if (fs::file_size(a) != fs::file_size(b))
        return false;
    std::ifstream x(a, std::ios::binary);
    std::ifstream y(b, std::ios::binary);
    std::vector<char> bx(1 << 20);
    std::vector<char> by(1 << 20);
    // The loop ends after the first short read; equal counts and equal bytes on every read, that
    // last one included, are what lead to true.
    while (x && y) {
        x.read(bx.data(), static_cast<std::streamsize>(bx.size()));
        y.read(by.data(), static_cast<std::streamsize>(by.size()));
        if (x.gcount() != y.gcount() ||
            std::memcmp(bx.data(), by.data(), static_cast<std::size_t>(x.gcount())) != 0)
            return false;
    }
    return true;
}

// Reads a file once so that every contender starts with it in the page cache.
void Warm(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> buffer(1 << 20);
    // A short last read fails the stream but still has gcount above zero, so the loop goes once
    // more and stops on the next, empty read.
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
    }
}

// The child: one encryption or decryption with the plugin, through the program's binding.
int Child(const std::string& operation, const fs::path& dir, const fs::path& in,
          const fs::path& out) {
    // The installed plugin comes first; the path built in at compile time is the fallback.
    std::string plugin = crypto::FindKavemLibrary();
    if (plugin.empty())
        plugin = ORVO_BENCH_KAVEM_PLUGIN;
    crypto::CKeyMgrEx binding(plugin);
    if (!binding.IsBound())
        return 2;
    // The token case has no key file: the key is found on the token only.
    const bool onToken = operation == "decrypt-token";
    // The token case points the key library at data-token, whose keys folder MakeToken creates
    // empty, so no key file can be found there.
    keylib::SetComonseFilePath((dir / (onToken ? "data-token" : "data")).string());
    keylib::KeyLibraryHooks hooks;
    // Every password prompt gets the password given to the .p12 and the token PIN, so no child
    // waits for input.
    hooks.askPassword = [](const keylib::PasswordRequest&) {
        return std::optional<std::string>("bench-pw");
    };
    keylib::SetKeyLibraryHooks(hooks);
    // The settings file is always the one in data, written by main; only the key library's folder
    // above differs for the token case.
    if (binding.Startup((dir / "data" / "common.se").string()) < 0)
        return 3;
    crypto::KeyMgrExMiddleware middleware(binding);
    engine::TaskHandle handle = 0;
    std::int32_t result;
    if (operation == "encrypt") {
        // The recipient is looked up by the address written into the bench certificate.
        result = middleware.CreateEncryptTask("bench@example.org", in.string(), &handle);
        if (result >= 0)
            result = middleware.ExecuteTaskToFile(handle, out.string());
    } else {
        result = middleware.CreateDecryptTask(in.string(), &handle);
        if (result >= 0)
            result = middleware.ExecuteTaskToFileAndReport(handle, out.string());
    }
    if (result < 0) {
        // Middleware failures are negative codes, printed as 32-bit hex; exit code 4 tells the
        // parent only that the middleware failed.
        std::fprintf(stderr, "middleware failure 0x%08X\n", static_cast<unsigned>(result));
        return 4;
    }
    return 0;
}

// A SoftHSM2 token "bench" (PIN bench-pw) holding the bench identity; SOFTHSM2_CONF points at it
// for the children. False when the tools are missing or fail.
bool MakeToken(const fs::path& dir, const fs::path& key, const fs::path& cert) {
    // When the first module path is absent the second is used, and a module that is missing there
    // too shows up as a pkcs11-tool failure.
    const std::string module = fs::exists("/usr/lib/softhsm/libsofthsm2.so")
                                   ? "/usr/lib/softhsm/libsofthsm2.so"
                                   : "/usr/lib/x86_64-linux-gnu/softhsm/libsofthsm2.so";
    fs::create_directories(dir / "softhsm" / "tokens");
    std::ofstream(dir / "softhsm" / "softhsm2.conf")
        << "directories.tokendir = " << (dir / "softhsm" / "tokens").string()
        << "\nobjectstore.backend = file\nlog.level = ERROR\n";
    // Set in this process so that every later child inherits it: the two tools below and the
    // bench's own decrypt-token child.
    setenv("SOFTHSM2_CONF", (dir / "softhsm" / "softhsm2.conf").c_str(), 1);
    fs::create_directories(dir / "data-token" / "keys");
    // The private key and the certificate share id 01 so the two objects pair up; && stops at the
    // first tool that fails.
    return Run({"softhsm2-util", "--init-token", "--free", "--label", "bench", "--pin", "bench-pw",
                "--so-pin", "bench-so"}) &&
           Run({"pkcs11-tool", "--module", module, "--token-label", "bench", "--login", "--pin",
                "bench-pw", "--write-object", key.string(), "--type", "privkey", "--id", "01"}) &&
           Run({"pkcs11-tool", "--module", module, "--token-label", "bench", "--login", "--pin",
                "bench-pw", "--write-object", cert.string(), "--type", "cert", "--id", "01"});
}

// The peak is checked against 32 * 1024 KiB, which is 32 MiB.
void Report(const char* what, const Measure& ours, const Measure& theirs, double goal) {
    // Below 1 means ours is faster. For example, 2.0 s against openssl's 8.0 s gives 0.25, which
    // just meets the decryption goal; an openssl time of zero gives 0.
    double ratio = theirs.seconds > 0 ? ours.seconds / theirs.seconds : 0;
    std::printf(
        "%-28s ours %7.2f s %7.1f MiB | openssl %7.2f s %7.1f MiB | time ratio %.3f "
        "(goal <= %.2f: %s), our peak RSS %s 32 MiB\n",
        what, ours.seconds, ours.peakKib / 1024.0, theirs.seconds, theirs.peakKib / 1024.0, ratio,
        goal, ratio <= goal ? "met" : "MISSED", ours.peakKib <= 32 * 1024 ? "<=" : "ABOVE");
}

}  // namespace

int main(int argc, char** argv) {
    // Exactly five arguments after the program name, starting with --child, make this run one of
    // its own measured children, started through /proc/self/exe.
    if (argc == 6 && std::strcmp(argv[1], "--child") == 0)
        return Child(argv[2], argv[3], argv[4], argv[5]);

    std::uint64_t megabytes = 1024;
    std::string base;
    bool tokenCase = false;
    // Unknown arguments are skipped, and a flag that needs a value but comes last is ignored; a
    // size that is no number gives 0 and so an empty file.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--token") == 0)
            tokenCase = true;
        else if (std::strcmp(argv[i], "--size-mb") == 0 && i + 1 < argc)
            megabytes = std::strtoull(argv[++i], nullptr, 10);
        else if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc)
            base = argv[++i];
    }
    if (base.empty())
        base = fs::temp_directory_path().string();
    // mkdtemp replaces the six X's in place, which is why pattern must be a writable string.
    std::string pattern = (fs::path(base) / "kavem-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path dir = pattern;
    const fs::path data = dir / "data";
    fs::create_directories(data / "keys");
    fs::create_directories(data / "certs");
    // Children are started by this program's resolved path, independent of how it was invoked.
    const std::string self = fs::canonical("/proc/self/exe").string();
    auto key = dir / "key.pem";
    auto cert = dir / "cert.pem";
    int failures = 0;
    // A self-signed RSA 2048 certificate for the bench address, then a PKCS#12 of key and
    // certificate under the password the children answer with; -certpbe NONE leaves the
    // certificate in it unencrypted.
    bool ready =
        Run({"openssl", "req", "-x509", "-nodes", "-newkey", "rsa:2048", "-keyout", key.string(),
             "-out", cert.string(), "-subj", "/CN=bench/emailAddress=bench@example.org", "-addext",
             "subjectAltName=email:bench@example.org", "-days", "30"}) &&
        Run({"openssl", "pkcs12", "-export", "-inkey", key.string(), "-in", cert.string(), "-out",
             (data / "keys" / "bench.p12").string(), "-passout", "pass:bench-pw", "-certpbe",
             "NONE"});
    // The settings file that Child hands to Startup: the key and certificate folders made above,
    // and AES-256-CBC as the content cipher, matching openssl's -aes256 below.
    std::ofstream(data / "common.se")
        << "KeyFolder=" << (data / "keys").string()
        << "\nCertificateFolder=" << (data / "certs").string() << "\nContentCipher=AES-256-CBC\n";
    if (!ready) {
        std::fprintf(stderr, "cannot make the bench identity with openssl\n");
        fs::remove_all(dir);
        return 1;
    }
    auto plain = dir / "plain.bin";
    std::printf("file: %llu MiB of pseudo-random bytes in %s\n",
                static_cast<unsigned long long>(megabytes), dir.c_str());
    // Shifting by 20 turns MiB into bytes; 1024 gives 1073741824.
    WritePlain(plain, megabytes << 20);

    auto ours = dir / "ours.p7m";
    auto theirs = dir / "openssl.p7m";
    // Each contender warms its input right before its own run, so neither pays for reading from
    // disk.
    Warm(plain);
    Measure ourEncrypt =
        RunMeasured({self, "--child", "encrypt", dir.string(), plain.string(), ours.string()});
    Warm(plain);
    // -stream makes openssl write BER with indefinite lengths; the last measurement decrypts that
    // file with our reader.
    Measure opensslEncrypt =
        RunMeasured({"openssl", "cms", "-encrypt", "-stream", "-binary", "-aes256", "-outform",
                     "DER", "-in", plain.string(), "-out", theirs.string(), cert.string()});
    // A failed encryption leaves nothing to decrypt, so the run ends here with status 1.
    if (ourEncrypt.status != 0 || opensslEncrypt.status != 0) {
        std::fprintf(stderr, "encryption failed: ours %d, openssl %d\n", ourEncrypt.status,
                     opensslEncrypt.status);
        fs::remove_all(dir);
        return 1;
    }
    Report("encrypt (openssl -stream)", ourEncrypt, opensslEncrypt, 1.05);

    auto ourPlain = dir / "ours.out";
    auto theirPlain = dir / "openssl.out";
    Warm(ours);
    Measure ourDecrypt =
        RunMeasured({self, "--child", "decrypt", dir.string(), ours.string(), ourPlain.string()});
    Warm(ours);
    // openssl decrypts our DER file, not its own, so both sides read the same input and this also
    // shows whether openssl accepts our envelope.
    Measure opensslDecrypt = RunMeasured({"openssl", "cms", "-decrypt", "-binary", "-inform", "DER",
                                          "-in", ours.string(), "-inkey", key.string(), "-recip",
                                          cert.string(), "-out", theirPlain.string()});
    // Reported before the content checks, so the times appear even when a result differs.
    Report("decrypt (same DER file)", ourDecrypt, opensslDecrypt, 0.25);
    if (ourDecrypt.status != 0 || !SameContent(plain, ourPlain)) {
        std::fprintf(stderr, "our decryption failed or differs\n");
        ++failures;
    }
    if (opensslDecrypt.status != 0 || !SameContent(plain, theirPlain)) {
        std::fprintf(stderr, "openssl could not decrypt our envelope\n");
        ++failures;
    }
    // The outputs are removed right after their check; the later runs write ourPlain again.
    fs::remove(ourPlain);
    fs::remove(theirPlain);

    if (tokenCase) {
        if (!MakeToken(dir, key, cert)) {
            std::fprintf(stderr, "cannot make the SoftHSM2 token (softhsm2-util, pkcs11-tool)\n");
            ++failures;
        } else {
            // The key file's run again, right before, so that both meet the same page cache
            // and write-back state.
            Warm(ours);
            Measure fileDecrypt = RunMeasured(
                {self, "--child", "decrypt", dir.string(), ours.string(), ourPlain.string()});
            // Removed before the token run so that the key file's output cannot pass the
            // comparison below.
            fs::remove(ourPlain);
            Warm(ours);
            Measure tokenDecrypt = RunMeasured(
                {self, "--child", "decrypt-token", dir.string(), ours.string(), ourPlain.string()});
            // Both ratios put the token over the key file: 3.3 s against 3.0 s gives 1.10. A zero
            // denominator gives 0.
            const double timeRatio =
                fileDecrypt.seconds > 0 ? tokenDecrypt.seconds / fileDecrypt.seconds : 0;
            const double memoryRatio = fileDecrypt.peakKib > 0
                                           ? static_cast<double>(tokenDecrypt.peakKib) /
                                                 static_cast<double>(fileDecrypt.peakKib)
                                           : 0;
            std::printf(
                "%-28s token %7.2f s %7.1f MiB | key file %7.2f s %7.1f MiB | time ratio %.3f, "
                "memory ratio %.3f, token peak RSS %s 32 MiB\n",
                "decrypt (key on token)", tokenDecrypt.seconds, tokenDecrypt.peakKib / 1024.0,
                fileDecrypt.seconds, fileDecrypt.peakKib / 1024.0, timeRatio, memoryRatio,
                tokenDecrypt.peakKib <= 32 * 1024 ? "<=" : "ABOVE");
            if (tokenDecrypt.status != 0 || !SameContent(plain, ourPlain)) {
                std::fprintf(stderr, "decryption with the token key failed or differs\n");
                ++failures;
            }
            fs::remove(ourPlain);
        }
    }

    // Our reader on openssl's streamed BER (indefinite lengths, 4 KiB pieces).
    Warm(theirs);
    // Writes into ourPlain again, removed after each earlier comparison, and is checked against
    // plain like the others.
    Measure berDecrypt =
        RunMeasured({self, "--child", "decrypt", dir.string(), theirs.string(), ourPlain.string()});
    std::printf("%-28s ours %7.2f s %7.1f MiB\n", "decrypt (openssl BER file)", berDecrypt.seconds,
                berDecrypt.peakKib / 1024.0);
    if (berDecrypt.status != 0 || !SameContent(plain, ourPlain)) {
        std::fprintf(stderr, "our decryption of openssl's envelope failed or differs\n");
        ++failures;
    }
    // Only the content and status checks count as failures; missed time or memory goals still give
    // exit code 0.
    fs::remove_all(dir);
    return failures == 0 ? 0 : 1;
}
