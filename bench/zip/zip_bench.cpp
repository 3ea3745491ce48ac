// Packs and unpacks one generated tree with our archive code and with Info-ZIP's zip and unzip,
// and prints our times as ratios of theirs (below 1 means faster).
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/zip/bench_tree.h"
#include "zip/zip_archive.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The pipelines' callback: continue while the cancel flag is clear.
int ContinueUnlessCancelled(std::uint64_t, std::uint64_t, void* data) {
    return *static_cast<const volatile char*>(data) == 0 ? 1 : 0;
}

double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double PackOurs(const fs::path& archive, const fs::path& top, unsigned threads) {
    const auto start = Clock::now();
    char cancel = 0;
    const std::vector<std::string> paths = zipbench::PackingOrder(top);
    zip::CZipArchive zip;
    zip.SetCompressionThreads(threads);
    zip.OpenArchive(archive.string(), zip::CZipArchive::zipCreate);
    zip.PrepareEntries(paths);
    const std::string root = top.parent_path().string() + "/";
    for (const auto& path : paths) {
        if (!zip.AddEntryFromFile(path, root, -1, true, ContinueUnlessCancelled, &cancel)) {
            std::fprintf(stderr, "could not add %s\n", path.c_str());
            std::exit(1);
        }
    }
    zip.CloseArchive();
    return Seconds(start);
}

double UnpackOurs(const fs::path& archive, const fs::path& destination) {
    const auto start = Clock::now();
    fs::create_directories(destination);
    char cancel = 0;
    zip::CZipArchive zip;
    zip.OpenArchive(archive.string(), zip::CZipArchive::zipOpenReadOnly);
    for (std::size_t i = 0; i < zip.GetEntryCount(); ++i) {
        if (!zip.ExtractEntry(i, destination.string(), true, {}, ContinueUnlessCancelled,
                              &cancel)) {
            std::fprintf(stderr, "could not extract entry %zu\n", i);
            std::exit(1);
        }
    }
    zip.CloseArchive();
    return Seconds(start);
}

double RunTimed(const std::vector<std::string>& argv, const fs::path& folder) {
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0) {
            _exit(127);
        }
        std::vector<char*> args;
        for (const auto& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", argv[0].c_str());
        std::exit(1);
    }
    return Seconds(start);
}

void Verify(const fs::path& extracted, const zipbench::TreeStats& expected, const char* what) {
    const zipbench::TreeStats got = zipbench::Measure(extracted);
    if (got.files != expected.files || got.bytes != expected.bytes) {
        std::fprintf(stderr, "%s: extracted %zu files / %llu bytes, expected %zu / %llu\n", what,
                     got.files, static_cast<unsigned long long>(got.bytes), expected.files,
                     static_cast<unsigned long long>(expected.bytes));
        std::exit(1);
    }
}

double Mb(std::uint64_t bytes) {
    return static_cast<double>(bytes) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t files = 5000;
    std::size_t megabytes = 300;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--files") == 0 && i + 1 < argc) {
            files = std::strtoul(argv[++i], nullptr, 10);
        } else if (std::strcmp(argv[i], "--mb") == 0 && i + 1 < argc) {
            megabytes = std::strtoul(argv[++i], nullptr, 10);
        } else if (std::strcmp(argv[i], "--keep") == 0) {
            keep = true;
        } else {
            std::fprintf(stderr, "usage: %s [--files N] [--mb M] [--keep]\n", argv[0]);
            return 2;
        }
    }
    std::string pattern = (fs::temp_directory_path() / "orvo-zip-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path base = pattern;
    const fs::path top = base / "tree";
    const zipbench::TreeStats tree = zipbench::MakeTree(top, files, megabytes);
    std::printf("tree: %zu files, %zu folders, %.1f MB in %s\n", tree.files, tree.folders,
                Mb(tree.bytes), top.c_str());

    const double ours = PackOurs(base / "ours.zip", top, 0);
    const double zipTime = RunTimed({"zip", "-r", "-q", "-6", "peer.zip", "tree"}, base);
    const double oursSerial = PackOurs(base / "ours1.zip", top, 1);

    const double unpackOurs = UnpackOurs(base / "ours.zip", base / "out-ours");
    Verify(base / "out-ours" / "tree", tree, "our unpack");
    fs::remove_all(base / "out-ours");
    const double unzipTime = RunTimed({"unzip", "-q", "ours.zip", "-d", "out-unzip"}, base);
    Verify(base / "out-unzip" / "tree", tree, "unzip");
    fs::remove_all(base / "out-unzip");
    const double unpackOursPeer = UnpackOurs(base / "peer.zip", base / "out-ours2");
    Verify(base / "out-ours2" / "tree", tree, "our unpack of zip's archive");
    fs::remove_all(base / "out-ours2");
    const double unzipPeer = RunTimed({"unzip", "-q", "peer.zip", "-d", "out-unzip2"}, base);
    Verify(base / "out-unzip2" / "tree", tree, "unzip of zip's archive");
    fs::remove_all(base / "out-unzip2");

    std::printf("archive size: ours %.1f MB, zip -6 %.1f MB\n",
                Mb(fs::file_size(base / "ours.zip")), Mb(fs::file_size(base / "peer.zip")));
    std::printf("pack   ours (%u threads) %.2f s, zip -r -q -6 %.2f s, ratio %.2f\n",
                std::max(1u, std::thread::hardware_concurrency()), ours, zipTime, ours / zipTime);
    std::printf("pack   ours (1 thread)  %.2f s, ratio %.2f\n", oursSerial, oursSerial / zipTime);
    std::printf("unpack ours %.2f s, unzip -q %.2f s, ratio %.2f (our archive)\n", unpackOurs,
                unzipTime, unpackOurs / unzipTime);
    std::printf("unpack ours %.2f s, unzip -q %.2f s, ratio %.2f (zip's archive)\n", unpackOursPeer,
                unzipPeer, unpackOursPeer / unzipPeer);
    if (!keep) {
        fs::remove_all(base);
    }
    return 0;
}
