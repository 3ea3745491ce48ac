/*
 * Helpers for tests that drive outside peer programs: find a program on PATH, run it with its
 * input fed and its output captured, and probe or pick loopback TCP ports. RunCommand starts the
 * child with posix_spawnp, with pipes on its standard input, output and error. A single poll loop
 * both writes the input and drains the output, so a child that fills its output pipe cannot stall
 * while the parent is blocked on a write. PickFreePort picks a port that a test can hand to a
 * peer, and WaitForListener then waits until that peer accepts connections.
 */
#include "tests/support/peers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

extern char** environ;

namespace testsupport {

// Any non-empty CI value other than "false" or "0" counts. For example CI=true or CI=1 gives true,
// while CI= or CI=0 gives false.
bool InCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && *ci != '\0' && std::strcmp(ci, "false") != 0 &&
           std::strcmp(ci, "0") != 0;
}

std::string FindProgram(const std::string& name) {
    // A name with a slash is taken as a path as given, with no PATH search. It is returned only
    // when it is executable.
    if (name.find('/') != std::string::npos) {
        return access(name.c_str(), X_OK) == 0 ? name : std::string();
    }
    const char* path = std::getenv("PATH");
    // When PATH is unset, the search falls back to /usr/bin and then /bin.
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // An empty PATH element, as in "a::b", is skipped rather than read as the current folder.
        if (dir.empty())
            continue;
        std::string candidate = dir + "/" + name;
        // A folder can pass the X_OK test because it has search permission, so folders are
        // excluded explicitly.
        if (access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate)) {
            return candidate;
        }
    }
    return {};
}

// When a pipe cannot be made, the result keeps exitCode -1 and empty output.
CommandResult RunCommand(const std::vector<std::string>& argv, const std::string& input) {
    CommandResult result;
    int outPipe[2];
    int inPipe[2];
    // O_CLOEXEC keeps the original pipe descriptors out of the child. Only the dup2 copies at 0, 1
    // and 2 stay open there, because dup2 does not carry the flag over.
    if (pipe2(outPipe, O_CLOEXEC) != 0)
        return result;
    if (pipe2(inPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    // Standard error goes to the same pipe as standard output, so the two come back interleaved in
    // one string.
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 2);
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // args[0] is passed to posix_spawnp, so argv must hold at least the program name.
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes the child's ends at once. If the parent still held a writer of the output
    // pipe, that pipe would never report end of file.
    close(outPipe[1]);
    close(inPipe[0]);
    if (rc != 0) {
        close(outPipe[0]);
        close(inPipe[1]);
        // A failed start leaves exitCode at -1 and puts the reason into output.
        result.output = std::string("cannot start ") + argv[0] + ": " + std::strerror(rc);
        return result;
    }
    size_t written = 0;
    // With no input, the child's standard input is closed at once, so the child reads end of file
    // instead of waiting.
    if (input.empty()) {
        close(inPipe[1]);
        inPipe[1] = -1;
    } else {
        // Non-blocking writes let a large input go out in pieces between reads. A child that is
        // blocked writing its output therefore cannot deadlock against the parent's write.
        fcntl(inPipe[1], F_SETFL, O_NONBLOCK);
    }
    char buffer[65536];
    for (;;) {
        pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {inPipe[1], POLLOUT, 0}};
        // The input end is polled only while it is open. A timeout of -1 waits with no limit.
        int n = poll(fds, inPipe[1] >= 0 ? 2 : 1, -1);
        if (n < 0)
            break;
        // POLLERR or POLLHUP also leads to a write. That write's failure then closes the input
        // end, for example when the child exited without reading.
        if (inPipe[1] >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t w = write(inPipe[1], input.data() + written, input.size() - written);
            if (w > 0)
                written += static_cast<size_t>(w);
            // Either a write error or the last byte sent ends the input. Closing the end gives the
            // child end of file.
            if (w < 0 || written == input.size()) {
                close(inPipe[1]);
                inPipe[1] = -1;
            }
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t r = read(outPipe[0], buffer, sizeof buffer);
            // End of file, reached once every writer of the output pipe has closed it, or a read
            // error ends the loop.
            if (r <= 0)
                break;
            result.output.append(buffer, static_cast<size_t>(r));
        }
    }
    if (inPipe[1] >= 0)
        close(inPipe[1]);
    close(outPipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal reports 128 plus the signal number. For example, SIGKILL (9)
    // gives 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// Each round opens a new blocking socket and tries to connect, then sleeps 20 ms after a failure.
// The last connect and sleep can run past the deadline.
bool WaitForListener(std::uint16_t port, int milliseconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        if (ok)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Binding to port 0 lets the kernel choose a loopback port, which getsockname then reads back. The
// socket is closed before the function returns, so the port is unbound again and another process
// may take it.
std::uint16_t PickFreePort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

}  // namespace testsupport
