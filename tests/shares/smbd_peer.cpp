// Runs the tests' smbd (share "data" for SmbdServer::kUser, share "open" for guests) for the
// README's pictures: prints "PORT USER_SHARE_FOLDER" on one line once it answers, and stops it
// when standard input closes.
#include <unistd.h>

#include <cstdio>

#include "tests/shares/smbd_server.h"

int main() {
    sharetest::UsePrivateHome();
    sharetest::SmbdServer server;
    if (!server.Start()) {
        std::fprintf(stderr, "smbd did not start: %s\n", server.error().c_str());
        return 1;
    }
    std::printf("%u %s\n", static_cast<unsigned>(server.port()),
                server.userShareDir().string().c_str());
    std::fflush(stdout);
    char byte = 0;
    while (read(STDIN_FILENO, &byte, 1) > 0) {
    }
    return 0;
}
