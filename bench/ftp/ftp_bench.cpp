// Upload and download of one large file through our FTP session and through curl in active mode
// (-P 127.0.0.1), both against the same vsftpd on 127.0.0.1, measured in the same run.
//   ftp_bench [size in MB, default 1024]
// Needs root (vsftpd's anonymous user "ftp" owns the upload folder) and /usr/sbin/vsftpd, curl.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ftp/ftp_messages.h"
#include "ftp/ftp_object.h"
#include "platform/event.h"

// Handed to posix_spawn so that the children inherit this process's environment.
extern char** environ;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// posix_spawn does not search PATH, so argv[0] must be a full path; the result is -1 when the
// spawn failed. A quiet child gets stdout and stderr on /dev/null.
pid_t Spawn(const std::vector<std::string>& argv, bool quiet) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Blocks until the child ends. The result is -1 when it could not start or ended by a signal,
// otherwise its exit code.
int RunToEnd(const std::vector<std::string>& argv) {
    pid_t pid = Spawn(argv, true);
    if (pid < 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Binding to port 0 lets the kernel pick a free loopback port, which getsockname reads back; the
// socket is closed again so that vsftpd can bind that port.
std::uint16_t FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    close(fd);
    return ntohs(a.sin_port);
}

// Tries to connect up to 150 times, 20 ms apart, about 3 s in all, until the server accepts.
bool Listening(std::uint16_t port) {
    for (int i = 0; i < 150; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(fd);
        if (ok)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// One vsftpd with its own configuration in a work folder. The destructor stops it with SIGTERM and
// reaps it, so leaving the block in main ends the server before the folder is removed.
struct Vsftpd {
    fs::path work;
    fs::path pub;
    std::uint16_t port = 0;
    pid_t pid = -1;

    bool Start(const fs::path& base) {
        work = base;
        fs::path root = work / "root";
        pub = root / "pub";
        fs::create_directories(pub);
        fs::create_directories(work / "empty");
        // Only the owner can write to the work and root folders; writing is left to pub, which is
        // handed to the ftp user below.
        fs::permissions(work,
                        fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
        fs::permissions(root, fs::perms::owner_all | fs::perms::others_read |
                                  fs::perms::others_exec | fs::perms::group_read |
                                  fs::perms::group_exec);
        passwd* ftpUser = getpwnam("ftp");
        // Without the ftp user, uploads would have no writable folder, so Start fails.
        if (!ftpUser || chown(pub.c_str(), ftpUser->pw_uid, ftpUser->pw_gid) != 0)
            return false;
        port = FreePort();
        std::ofstream out(work / "vsftpd.conf");
        // Active mode only (port_enable on, pasv_enable off), anonymous login without a password,
        // and uploads into pub. background=NO keeps vsftpd in the spawned process, so its pid is
        // the one the destructor kills.
        out << "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" << port
            << "\nbackground=NO\nconnect_from_port_20=NO\nport_enable=YES\npasv_enable=NO\n"
            << "anonymous_enable=YES\nlocal_enable=NO\nno_anon_password=YES\nanon_root="
            << root.string() << "\nwrite_enable=YES\nanon_upload_enable=YES\n"
            << "anon_other_write_enable=YES\nanon_umask=022\nsecure_chroot_dir="
            << (work / "empty").string()
            << "\nseccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\nxferlog_enable=NO\n";
        out.close();
        // Start succeeds only once the server accepts connections on the chosen port.
        pid = Spawn({"/usr/sbin/vsftpd", (work / "vsftpd.conf").string()}, true);
        return pid > 0 && Listening(port);
    }
    ~Vsftpd() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One batch through the session; seconds, or -1 when it failed.
double OurTransfer(ftp::CFtpObject& session, platform::Event& done,
                   std::shared_ptr<ftp::FtpTransferItem> item) {
    // The event is manual-reset, so it is cleared before each batch; otherwise the previous
    // batch's signal would end the wait at once.
    done.ResetEvent();
    auto start = Clock::now();
    session.QueueTransfer(item, 1);
    done.Wait();
    double seconds = Seconds(start);
    // The time is taken even for a failed batch, but then -1 is returned in its place.
    return session.LastBatchSucceeded() ? seconds : -1;
}

}  // namespace

int main(int argc, char** argv) {
    // A size that is not a number, or is 0, gives an empty source file; 1024 MiB gives 1073741824
    // bytes.
    const long long megabytes = argc > 1 ? std::atoll(argv[1]) : 1024;
    const long long bytes = megabytes * 1024 * 1024;
    char pattern[] = "/tmp/orvo-ftp-bench-XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    const fs::path base = pattern;
    int rc = 1;
    {
        Vsftpd server;
        if (!server.Start(base / "server")) {
            std::fprintf(stderr, "vsftpd did not start (needs root, /usr/sbin/vsftpd)\n");
        } else {
            fs::create_directories(base / "local");
            const fs::path source = base / "local" / "source.bin";
            {
                // The source is one 1 MiB block of a fixed byte pattern written megabytes times,
                // so its size is exactly bytes.
                std::vector<char> block(1 << 20);
                for (std::size_t i = 0; i < block.size(); ++i)
                    block[i] = static_cast<char>(i * 131 + 7);
                std::ofstream out(source, std::ios::binary);
                for (long long i = 0; i < megabytes; ++i)
                    out.write(block.data(), block.size());
            }
            const std::string url = "ftp://127.0.0.1:" + std::to_string(server.port) + "/pub/";

            platform::Event done(platform::Event::Reset::Manual);
            ftp::CFtpObject session(done);
            ftp::FtpAccountBlock account;
            // The address carries the pub folder, matching the /pub/ path that curl uses.
            account.serverAddress = "127.0.0.1/pub";
            account.anonymous = true;
            session.SetPort(server.port);
            session.SetAccount(account);
            session.Start();
            // Waits at most 500 times 10 ms, about 5 s, for the login; the bench goes on whether
            // or not it arrived.
            for (int i = 0; i < 500 && !session.LoggedIn(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            auto up = std::make_shared<ftp::FtpTransferItem>();
            up->direction = ftp::TransferDirection::Upload;
            up->localDirectory = (base / "local").string();
            up->localName = "source.bin";
            up->remoteName = "ours.bin";
            const double ourUp = OurTransfer(session, done, up);

            // curl's time includes starting its process, which our session's time does not.
            auto start = Clock::now();
            int curlUpRc = RunToEnd({"/usr/bin/curl", "-s", "-S", "-P", "127.0.0.1", "-T",
                                     source.string(), url + "curl.bin"});
            const double curlUp = Seconds(start);

            auto down = std::make_shared<ftp::FtpTransferItem>();
            down->direction = ftp::TransferDirection::Download;
            down->localDirectory = (base / "local").string();
            down->localName = "ours-back.bin";
            // Our download fetches curl's upload and curl downloads ours, so each side reads a
            // file the other one wrote.
            down->remoteName = "curl.bin";
            // The expected size in KiB: 1024 MiB gives 1048576.
            down->expectedSizeKb = static_cast<std::uint64_t>(bytes / 1024);
            const double ourDown = OurTransfer(session, done, down);

            start = Clock::now();
            int curlDownRc =
                RunToEnd({"/usr/bin/curl", "-s", "-S", "-P", "127.0.0.1", "-o",
                          (base / "local" / "curl-back.bin").string(), url + "ours.bin"});
            const double curlDown = Seconds(start);
            // The server keeps running until the block ends, after the size checks.
            session.Logout();

            // Our upload, our download and curl's download must each have exactly bytes.
            const bool sizesOk =
                fs::file_size(server.pub / "ours.bin") == static_cast<std::uintmax_t>(bytes) &&
                fs::file_size(base / "local" / "ours-back.bin") ==
                    static_cast<std::uintmax_t>(bytes) &&
                fs::file_size(base / "local" / "curl-back.bin") ==
                    static_cast<std::uintmax_t>(bytes);
            const double mb = static_cast<double>(megabytes);
            std::printf("file size: %lld MiB, vsftpd on 127.0.0.1, active mode\n", megabytes);
            // The ratio is curl's time over ours, which equals our throughput over curl's: 10 s
            // for curl and 8 s for us give 1.25.
            std::printf(
                "upload:   ours %.2f s (%.1f MiB/s)  curl %.2f s (%.1f MiB/s)  ratio %.2f\n", ourUp,
                mb / ourUp, curlUp, mb / curlUp, curlUp / ourUp);
            std::printf(
                "download: ours %.2f s (%.1f MiB/s)  curl %.2f s (%.1f MiB/s)  ratio %.2f\n",
                ourDown, mb / ourDown, curlDown, mb / curlDown, curlDown / ourDown);
            std::printf("(ratio = our throughput / curl's; goal >= 0.8)\n");
            // Exit code 2 separates a failed or wrong-size transfer from 1, a setup failure.
            rc = (ourUp > 0 && ourDown > 0 && curlUpRc == 0 && curlDownRc == 0 && sizesOk) ? 0 : 2;
            if (rc != 0)
                std::printf("a transfer failed or sizes differ\n");
        }
    }
    // The error_code form of remove_all does not throw, so a cleanup problem leaves rc as it is.
    std::error_code ignored;
    fs::remove_all(base, ignored);
    return rc;
}
