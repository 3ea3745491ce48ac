// Times CDirListCtrl::ShowFolder on a folder of 50,000 files until the rows are drawn (offscreen
// Qt), and `ls -l` on the same folder as the peer (it reads the same entries and their
// attributes). Prints both times and our time as a ratio of the peer's; the goal is at most 1 s.
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QPixmap>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "panes/files/dir_list_ctrl.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs `ls -l` on the folder with its output thrown away; seconds, or -1 when it failed.
double TimeLs(const fs::path& folder) {
    const auto start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        if (freopen("/dev/null", "w", stdout) == nullptr)
            _exit(127);
        execlp("ls", "ls", "-l", "--time-style=+%Y-%m-%d %H:%M", folder.c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return -1;
    return Seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 50000;

    char pattern[] = "/tmp/panes-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path folder = pattern;
    const char* kinds[] = {".txt", ".doc", ".p7m", ".zip", ".pdf", ".jpg", "", ".tar.gz"};
    for (int i = 0; i < count; ++i) {
        std::ofstream(folder / ("file-" + std::to_string(i) + kinds[i % 8])) << i;
    }
    for (int i = 0; i < 200; ++i)
        fs::create_directory(folder / ("Folder " + std::to_string(199 - i)));

    panes::CDirListCtrl list(panes::kRoleLeft);
    list.resize(800, 600);
    list.show();
    QApplication::processEvents();

    // Warm: the folder's entries in the page cache and the type tables loaded, for both sides.
    list.ShowFolder(folder.string());
    TimeLs(folder);

    constexpr int kRuns = 5;
    double ours = 0;
    double peer = 0;
    int rows = 0;
    for (int run = 0; run < kRuns; ++run) {
        list.ShowFolder("/");
        QApplication::processEvents();
        const auto start = Clock::now();
        list.ShowFolder(folder.string());
        // Until the rows are drawn.
        const QPixmap shown = list.viewport()->grab();
        QApplication::processEvents();
        ours += Seconds(start);
        rows = list.listModel()->rowCountValue();
        if (shown.isNull())
            std::fprintf(stderr, "the list was not drawn\n");
        const double ls = TimeLs(folder);
        if (ls < 0) {
            std::fprintf(stderr, "ls failed\n");
            peer = -1;
        } else if (peer >= 0) {
            peer += ls;
        }
    }
    ours /= kRuns;
    std::printf("folder of %d files and 200 folders, %d rows listed\n", count, rows);
    std::printf("ShowFolder until drawn: %.3f s (goal <= 1 s: %s)\n", ours,
                ours <= 1.0 ? "met" : "missed");
    if (peer > 0) {
        peer /= kRuns;
        std::printf("ls -l on the same folder: %.3f s\n", peer);
        std::printf("ratio ours/ls: %.2f\n", ours / peer);
    }
    fs::remove_all(folder);
    return rows == count + 200 ? 0 : 1;
}
