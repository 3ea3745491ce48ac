// orvo-cli against scripted FTP servers that are slow, refuse a transfer or trickle their
// replies: no false success, and SIGTERM or SIGINT ends a stuck transfer cleanly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>

#include "tests/ftp/scripted_server.h"
#include "tests/support/peers.h"
#include "tests/support/temp_dir.h"

// posix_spawn takes the environment as an argument, so the parent's environ is passed on and the
// env wrapper in Command adds the test's own variables on top.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using ftptest::ScriptedConnection;
using ftptest::ScriptedServer;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// orvo-cli running in the background, its output collected.
class BackgroundCli {
  public:
    // Starts the program with stdout and stderr both feeding one pipe and stdin on /dev/null,
    // while a thread drains the pipe into output_ so the program never blocks on a full pipe. If
    // pipe2 fails the constructor returns with pid_ still -1 and no reader thread.
    explicit BackgroundCli(const std::vector<std::string>& args) {
        int fds[2];
        // O_CLOEXEC keeps both pipe ends out of the program; the dup2 actions create new
        // descriptors 1 and 2, which do not carry the flag, so only those stay open in the child.
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        std::vector<char*> argv;
        for (const auto& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        // posix_spawn does no PATH search, so argv[0] must be a full path, which is why Command
        // puts /usr/bin/env first. A failed spawn leaves pid_ at -1.
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The parent's copy of the write end has to go, or the reader would never see end of file
        // after the program exits.
        close(fds[1]);
        // The thread reads until read returns 0, when every writer has closed, or an error, and
        // then closes the read end. output_ is complete only after this thread has been joined.
        reader_ = std::thread([this, fd = fds[0]] {
            char buffer[4096];
            for (;;) {
                ssize_t n = read(fd, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                output_.append(buffer, static_cast<std::size_t>(n));
            }
            close(fd);
        });
    }
    // A program Wait did not reap is killed and reaped before the join: while it still holds the
    // write end, the reader thread cannot end and the join would hang.
    ~BackgroundCli() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (reader_.joinable())
            reader_.join();
    }

    void Signal(int number) const { kill(pid_, number); }
    // The exit status once the program ended within the wait; -1 when it did not (it is then
    // killed) or was killed by a signal.
    int Wait(std::chrono::milliseconds limit) {
        // Polls with WNOHANG every 20 ms, so an 8 s limit means at most about 400 checks. After
        // reaping, it joins the reader so output() holds everything the program wrote.
        const auto end = Clock::now() + limit;
        int status = 0;
        while (Clock::now() < end) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                reaped_ = true;
                if (reader_.joinable())
                    reader_.join();
                // A program ended by a signal gives -1, the same as a timeout, so a test expecting
                // 1 separates a clean exit from both.
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }
    const std::string& output() const { return output_; }

  private:
    // Stays -1 until posix_spawn succeeds; the destructor only kills a positive pid.
    pid_t pid_ = -1;
    // Set once Wait has collected the status, so the destructor neither kills nor waits for a
    // process that is already gone.
    bool reaped_ = false;
    std::thread reader_;
    std::string output_;
};

// What the scripted server does with the commands that matter to a test; every other command
// gets a plain positive answer.
struct ServerScript {
    // Called after the CWD argument is stored and before the 250 reply, so any delay inside it
    // delays the reply.
    std::function<void(ScriptedConnection&, const std::string& folder)> onCwd;
    // Gets the data socket after 150 has gone out. It owns that socket and must send the final
    // reply itself, because Serve sends nothing after it.
    std::function<void(ScriptedConnection&, int data, const std::string& name)> onStor;
    std::function<void(ScriptedConnection&, int data, const std::string& name)> onRetr;
    // Sent byte for byte over the data connection for LIST.
    std::string listing;
};

// Plays one FTP session. It sends fixed login replies, then answers each command until QUIT or an
// empty read. It keeps the current folder for CWD and PWD and the client's PORT for the data
// connections that LIST, STOR and RETR open.
void Serve(ScriptedConnection& c, const ServerScript& script) {
    // The login up to SYST; the start folder's CWD and PWD are served below.
    c.Send("220 scripted\r\n");
    // The six replies go out in this fixed order, one per Answer call.
    for (const char* reply : {"331 password please\r\n", "230 logged in\r\n", "200 binary\r\n",
                              "350 restarting\r\n", "350 restarting\r\n", "215 UNIX Type: L8\r\n"})
        c.Answer(reply);
    // The folder is the last CWD argument taken verbatim, with no path resolution: "CWD incoming"
    // makes PWD report "incoming", not "/incoming".
    std::string dir = "/";
    for (;;) {
        const std::string command = c.ReadCommand(20000);
        // An empty read ends the session without a goodbye reply.
        if (command.empty())
            return;
        if (command == "QUIT") {
            c.Send("221 bye\r\n");
            return;
        }
        // rfind at position 0 can only match at the start, so this is a prefix test; Contains uses
        // the same idiom.
        if (command.rfind("CWD ", 0) == 0) {
            dir = command.substr(4);
            if (script.onCwd)
                script.onCwd(c, dir);
            c.Send("250 ok\r\n");
        } else if (command == "PWD") {
            c.Send("257 \"" + dir + "\" is current\r\n");
        } else if (command.rfind("PORT", 0) == 0) {
            unsigned a, b, cc, d, p1, p2;
            // The four host numbers are read but ignored, and the data address is always
            // 127.0.0.1. The port is p1*256+p2: "PORT 127,0,0,1,195,80" gives 195*256+80 = 50000.
            std::sscanf(command.c_str(), "PORT %u,%u,%u,%u,%u,%u", &a, &b, &cc, &d, &p1, &p2);
            c.SetDataAddress("127.0.0.1", static_cast<int>(p1 * 256 + p2));
            c.Send("200 PORT ok\r\n");
        } else if (command == "LIST") {
            // The data socket is closed before 226, so the client has seen the end of the listing
            // when the reply arrives.
            int data = c.ConnectData();
            c.Send("150 list\r\n");
            send(data, script.listing.data(), script.listing.size(), MSG_NOSIGNAL);
            close(data);
            c.Send("226 done\r\n");
        } else if (command.rfind("STOR ", 0) == 0 && script.onStor) {
            int data = c.ConnectData();
            c.Send("150 go\r\n");
            script.onStor(c, data, command.substr(5));
        } else if (command.rfind("RETR ", 0) == 0 && script.onRetr) {
            int data = c.ConnectData();
            c.Send("150 go\r\n");
            script.onRetr(c, data, command.substr(5));
        } else {
            c.Send("200 ok\r\n");
        }
    }
}

// Reads until end of file, an error, or atMost bytes, and never asks for more than remains.
// Drain(data, 1 << 20) stops after exactly 1,048,576 bytes, for example 16 full 64 KiB reads.
// Returns the number of bytes read.
std::size_t Drain(int fd, std::size_t atMost = SIZE_MAX) {
    std::size_t total = 0;
    char buffer[65536];
    while (total < atMost) {
        ssize_t n = recv(fd, buffer, std::min(sizeof buffer, atMost - total), 0);
        if (n <= 0)
            break;
        total += static_cast<std::size_t>(n);
    }
    return total;
}

// True when any logged command starts with prefix, so "STOR report.doc" also matches a longer name
// that begins the same way.
bool Contains(const std::vector<std::string>& commands, const std::string& prefix) {
    for (const auto& command : commands) {
        if (command.rfind(prefix, 0) == 0)
            return true;
    }
    return false;
}

class CliFtpFaultsTest : public testing::Test {
  protected:
    // The client reads this password through --password-file; the scripted server answers 230
    // whatever it gets.
    void SetUp() override { testsupport::WriteFile(dir_ / "ftp-pw", "pw\n"); }

    // Prepends env with a data directory inside the temp folder and leak checks turned off. The
    // full /usr/bin/env path is needed because BackgroundCli spawns without a PATH search.
    std::vector<std::string> Command(std::vector<std::string> args) const {
        args.insert(args.begin(), {"/usr/bin/env", "ORVO_DATA_DIR=" + (dir_ / "data").string(),
                                   "ASAN_OPTIONS=detect_leaks=0", ORVO_TEST_CLI});
        return args;
    }
    // The URL carries only the user name and never a password; an empty folder leaves it ending in
    // "/", the root.
    std::string Url(const ScriptedServer& server, const std::string& folder = "") const {
        return "ftp://user@127.0.0.1:" + std::to_string(server.port()) + "/" + folder;
    }

    testsupport::TempDir dir_;
};

// The CWD reply comes 1.5 s late, and STOR is refused with 452 after the whole file has been read.
// The run must end with exit code 1 and report the refusal.
TEST_F(CliFtpFaultsTest, ALateCwdReplyAndARefusedStorEndInAFailureNotASuccess) {
    ServerScript script;
    script.onCwd = [](ScriptedConnection&, const std::string&) {
        std::this_thread::sleep_for(1500ms);
    };
    script.onStor = [](ScriptedConnection& c, int data, const std::string&) {
        // Reading every byte lets the client finish sending, so the failure it meets is the 452
        // reply, not a broken connection.
        Drain(data);
        close(data);
        c.Send("452 Insufficient storage space, file discarded\r\n");
    };
    ScriptedServer server([&](ScriptedConnection& c) { Serve(c, script); });
    testsupport::WriteFile(dir_ / "report.doc", std::string(100000, 'r'));
    auto result = testsupport::RunCommand(
        Command({"upload", "--plain", "--ftp", Url(server, "incoming"), "--password-file",
                 (dir_ / "ftp-pw").string(), (dir_ / "report.doc").string()}));
    const auto commands = server.Join();
    EXPECT_EQ(result.exitCode, 1) << result.output;
    // A successful upload prints the stored name on its own line, so the absence of that line
    // shows the file was not reported as uploaded.
    EXPECT_EQ(result.output.find("report.doc\n"), std::string::npos) << result.output;
    // The late CWD was waited for; the refusal of the file is what failed.
    EXPECT_TRUE(Contains(commands, "STOR report.doc"));
    EXPECT_NE(result.output.find("452"), std::string::npos) << result.output;
}

// A download whose data has arrived but whose final reply trickles in a byte every 0.8 s: the
// signal ends the run at once, and no file is left locally.
class CliSignalTest : public CliFtpFaultsTest, public testing::WithParamInterface<int> {};

// The 200,000 data bytes go out at once. The 226 reply is 204 bytes, which at 800 ms a byte would
// take about 163 s, far past the 8 s wait, so only the signal can end the run.
TEST_P(CliSignalTest, ASignalEndsADownloadStuckOnATrickledReplyAndLeavesNoFile) {
    std::atomic<bool> trickling{false};
    std::atomic<bool> done{false};
    ServerScript script;
    script.listing = "-rw-r--r-- 1 o g 200000 Jan 5 10:30 data.bin\r\n";
    script.onRetr = [&](ScriptedConnection& c, int data, const std::string&) {
        const std::string body(200000, 'd');
        send(data, body.data(), body.size(), MSG_NOSIGNAL);
        close(data);
        // Set once all data has been sent and closed, so the test sends its signal only after that
        // point.
        trickling = true;
        c.Trickle("226 " + std::string(200, '.') + "\r\n", 800, done);
    };
    ScriptedServer server([&](ScriptedConnection& c) { Serve(c, script); });
    fs::create_directories(dir_ / "out");
    BackgroundCli cli(
        Command({"download", "--ftp", Url(server), "--password-file", (dir_ / "ftp-pw").string(),
                 "--out", (dir_ / "out").string(), "data.bin"}));
    const auto end = Clock::now() + 10s;
    while (!trickling && Clock::now() < end)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(trickling);
    // The extra second gives the client time to read the data and be waiting on the trickled reply
    // when the signal arrives.
    std::this_thread::sleep_for(1000ms);
    const auto signalled = Clock::now();
    cli.Signal(GetParam());
    const int exitCode = cli.Wait(8s);
    // done is passed to Trickle and set only after Wait returns, so the server keeps the client
    // waiting until the program has ended.
    done = true;
    EXPECT_EQ(exitCode, 1) << cli.output();
    // The run must end within 6 s of the signal, tighter than the 8 s wait.
    EXPECT_LT(Clock::now() - signalled, 6s);
    EXPECT_NE(cli.output().find("cancelled"), std::string::npos) << cli.output();
    // The message after << is built only when the expectation fails, so the iterator is
    // dereferenced only when the folder holds an entry.
    EXPECT_TRUE(fs::is_empty(dir_ / "out")) << (*fs::directory_iterator(dir_ / "out")).path();
}

// The name generator turns the two signal numbers into readable test names.
INSTANTIATE_TEST_SUITE_P(Signals, CliSignalTest, testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) {
                             return info.param == SIGTERM ? "SIGTERM" : "SIGINT";
                         });

// The server takes 1 MiB of a 48 MiB upload and then stops reading, so the client blocks on full
// socket buffers. After SIGTERM the client must send DELE for the partial file and exit with 1.
TEST_F(CliFtpFaultsTest, SigtermDuringAStalledUploadRemovesThePartialRemoteFile) {
    std::atomic<bool> stalled{false};
    std::atomic<bool> signalled{false};
    ServerScript script;
    script.onStor = [&](ScriptedConnection& c, int data, const std::string&) {
        // After this call the server reads nothing more until signalled is set.
        Drain(data, 1 << 20);
        stalled = true;
        while (!signalled)
            std::this_thread::sleep_for(20ms);
        // Reads the rest until the client closes the data connection, then answers 426.
        Drain(data);
        close(data);
        c.Send("426 Connection closed; transfer aborted.\r\n");
    };
    ScriptedServer server([&](ScriptedConnection& c) { Serve(c, script); });
    // 48u << 20 is 50,331,648 bytes, far more than the 1 MiB taken plus what socket buffers hold,
    // so the upload cannot finish while the server stalls.
    testsupport::WriteFile(dir_ / "big.bin", std::string(48u << 20, 'b'));
    BackgroundCli cli(Command({"upload", "--plain", "--ftp", Url(server), "--password-file",
                               (dir_ / "ftp-pw").string(), (dir_ / "big.bin").string()}));
    const auto end = Clock::now() + 10s;
    while (!stalled && Clock::now() < end)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(stalled);
    std::this_thread::sleep_for(1500ms);
    cli.Signal(SIGTERM);
    // Set after the signal has been sent, so the server resumes reading only once the client has
    // been told to stop.
    signalled = true;
    const int exitCode = cli.Wait(8s);
    const auto commands = server.Join();
    EXPECT_EQ(exitCode, 1) << cli.output();
    // The server's command log must hold the DELE for the partial file.
    EXPECT_TRUE(Contains(commands, "DELE big.bin")) << cli.output();
    EXPECT_EQ(cli.output().find("big.bin\n"), std::string::npos) << cli.output();
}

}  // namespace
