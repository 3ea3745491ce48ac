// Encryption of one large file into a share and decryption out of it with orvo-cli, against
// smbclient's put and get of the same file, all against one smbd on 127.0.0.1 in the same run.
//   share_bench [size in MB, default 1024] [rounds, default 3]
// Prints the median throughputs of the rounds, the ratios (goal: at least 0.8) and orvo-cli's
// highest peak memory (goal: at most 32 MB). Each round runs every measurement once, so that a
// page cache or a neighbour that changes during the run weighs on both sides alike.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/shares/share_test_util.h"
#include "tests/shares/smbd_server.h"
#include "tests/support/temp_dir.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {

using sharetest::SmbdServer;

// Removes a folder with its contents when the bench ends, however it ends.
struct RemovedAtEnd {
    fs::path path;
    ~RemovedAtEnd() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

struct Run {
    int exitCode = -1;
    double seconds = 0;
    long peakKb = 0;
};

// Runs argv with `input` on standard input (through a file) and measures time and peak memory.
Run Measure(const std::vector<std::string>& argv, const std::string& input,
            const fs::path& scratch) {
    const fs::path inputFile = scratch / "stdin";
    std::ofstream(inputFile) << input;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, inputFile.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (scratch / "out.log").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    Run run;
    pid_t pid = -1;
    const auto start = std::chrono::steady_clock::now();
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        run.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.peakKb = usage.ru_maxrss;
    }
    posix_spawn_file_actions_destroy(&actions);
    if (run.exitCode != 0) {
        std::ifstream log(scratch / "out.log");
        std::fprintf(stderr, "%s failed:\n%s\n", argv[0].c_str(),
                     std::string(std::istreambuf_iterator<char>(log), {}).c_str());
    }
    return run;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Empties `folder`, creating it when missing.
void Emptied(const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
    sharetest::UsePrivateHome();
    testsupport::TempDir work;
    // The staging folders live in the runtime folder, a tmpfs on desktops (/run/user/UID);
    // ORVO_BENCH_RUNTIME=disk keeps it on the disk instead.
    const char* where = std::getenv("ORVO_BENCH_RUNTIME");
    const bool onDisk = (where && std::string(where) == "disk") || !fs::is_directory("/dev/shm");
    std::string runtimeTemplate =
        onDisk ? (work / "runtime-XXXXXX").string() : std::string("/dev/shm/orvo-bench-XXXXXX");
    if (!mkdtemp(runtimeTemplate.data()))
        return 1;
    const fs::path runtime = runtimeTemplate;
    const RemovedAtEnd removeRuntime{runtime};
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("ORVO_DATA_DIR", (work / "data").c_str(), 1);
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    SmbdServer server;
    if (!server.Start()) {
        std::fprintf(stderr, "smbd: %s\n", server.error().c_str());
        return 1;
    }
    const std::string keyPassword = "bench-key\n";
    const std::string smbPassword = std::string(SmbdServer::kPassword) + "\n";
    std::ofstream(work / "keypw") << keyPassword;
    if (Measure({ORVO_CLI, "identity", "create", "--email", "bench@example.cn", "--ec",
                 "--password-file", (work / "keypw").string()},
                "", work.path())
                .exitCode != 0 ||
        Measure({ORVO_CLI, "config", "set-self", "bench@example.cn"}, "", work.path()).exitCode !=
            0)
        return 1;

    const fs::path plain = work / "big.bin";
    sharetest::WritePatternFile(plain, megabytes << 20, 3);
    fs::create_directories(server.userShareDir() / "peer");
    fs::create_directories(server.userShareDir() / "ours");
    fs::create_directories(work / "got");
    fs::create_directories(work / "plain");
    const std::string port = std::to_string(server.port());
    const std::string login = std::string(SmbdServer::kUser) + "%" + SmbdServer::kPassword;
    const std::string smbclient = "/usr/bin/smbclient";

    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    std::vector<double> put, encrypt, local, get, decrypt;
    long encryptPeakKb = 0;
    long decryptPeakKb = 0;
    for (int round = 0; round < rounds; ++round) {
        Emptied(server.userShareDir() / "ours");
        Emptied(work / "local");
        Emptied(work / "got");
        Emptied(work / "plain");
        const Run peerPut = Measure({smbclient, "//127.0.0.1/data", "-p", port, "-U", login, "-c",
                                     "put " + plain.string() + " peer/big.bin"},
                                    "", work.path());
        const Run ourEncrypt =
            Measure({ORVO_CLI, "encrypt", "--smb-user", SmbdServer::kUser, "--password-fd", "0",
                     "--out", server.UrlRoot() + "/data/ours", plain.string()},
                    smbPassword, work.path());
        // The same encryption into a local folder: what the share transfer adds on top of it.
        const Run ourLocal =
            Measure({ORVO_CLI, "encrypt", "--out", (work / "local").string(), plain.string()}, "",
                    work.path());
        const Run peerGet = Measure({smbclient, "//127.0.0.1/data", "-p", port, "-U", login, "-c",
                                     "get peer/big.bin " + (work / "got" / "big.bin").string()},
                                    "", work.path());
        const Run ourDecrypt = Measure(
            {ORVO_CLI, "decrypt", "--smb-user", SmbdServer::kUser, "--password-fd", "0", "--out",
             (work / "plain").string(), server.UrlRoot() + "/data/ours/big.bin.P7M"},
            smbPassword + keyPassword, work.path());
        if (peerPut.exitCode || ourEncrypt.exitCode || ourLocal.exitCode || peerGet.exitCode ||
            ourDecrypt.exitCode)
            return 1;
        if (!sharetest::SameContent(plain, work / "plain" / "big.bin")) {
            std::fprintf(stderr, "decrypted file differs from the original\n");
            return 1;
        }
        put.push_back(peerPut.seconds);
        encrypt.push_back(ourEncrypt.seconds);
        local.push_back(ourLocal.seconds);
        get.push_back(peerGet.seconds);
        decrypt.push_back(ourDecrypt.seconds);
        encryptPeakKb = std::max(encryptPeakKb, ourEncrypt.peakKb);
        decryptPeakKb = std::max(decryptPeakKb, ourDecrypt.peakKb);
    }
    const double mb = static_cast<double>(megabytes);
    const double putSeconds = Median(put);
    const double encryptSeconds = Median(encrypt);
    const double getSeconds = Median(get);
    const double decryptSeconds = Median(decrypt);
    std::printf("file: %zu MB, smbd on 127.0.0.1, staging on %s, median of %d rounds\n", megabytes,
                onDisk ? "the disk" : "tmpfs", rounds);
    std::printf("smbclient put        %8.1f MB/s\n", mb / putSeconds);
    std::printf("orvo-cli encrypt     %8.1f MB/s  ratio %.2f  peak %ld KB\n", mb / encryptSeconds,
                putSeconds / encryptSeconds, encryptPeakKb);
    std::printf("  (encrypt to a local folder %8.1f MB/s)\n", mb / Median(local));
    std::printf("smbclient get        %8.1f MB/s\n", mb / getSeconds);
    std::printf("orvo-cli decrypt     %8.1f MB/s  ratio %.2f  peak %ld KB\n", mb / decryptSeconds,
                getSeconds / decryptSeconds, decryptPeakKb);
    return 0;
}
