/*
 * Records each named temporary file of the running process in a journal folder under the data
 * directory, and later sweeps the records of processes that are gone. Record writes a file named
 * "<pid>-<start ticks>-XXXXXX" that holds the boot id and the absolute temporary path, synced to
 * disk. Forget, which the destructor also runs, unlinks that record. SweepStaleTempFiles reads
 * each record and keeps it while a process of the same boot with that pid still has the recorded
 * start time. Otherwise it removes the recorded file or files, then the record itself.
 */
#include "platform/temp_file_journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <sstream>
#include <string_view>

#include "platform/paths.h"

namespace platform {
namespace {

constexpr const char* kJournalFolder = "pending";

std::string ReadFirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

std::string BootId() {
    return ReadFirstLine("/proc/sys/kernel/random/boot_id");
}

// Field 22 of /proc/<pid>/stat: when the process started, in clock ticks after boot. With the
// pid and the boot it names one process.
std::string StartTime(const std::string& pid) {
    const std::string stat = ReadFirstLine("/proc/" + pid + "/stat");
    // The command name in parentheses may itself contain spaces or ')', so fields are counted from
    // the last ')'. In "1234 (a b) S 1 ...", the token "S" is field 3, and the loop's twentieth
    // token is field 22.
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return {};
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i) {
        if (i == 22)
            return field;
    }
    return {};
}

std::string JournalFolder(bool create) {
    std::string data = create ? EnsureDataDirectory() : DataDirectory();
    if (data.empty())
        return {};
    std::string folder = data + kJournalFolder;
    // EEXIST is accepted because an earlier run may have made the folder; 0700 limits it to the
    // owner.
    if (create && mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    return folder + "/";
}

std::string Absolute(const std::string& path) {
    if (!path.empty() && path.front() == '/')
        return path;
    // Relative paths are resolved now, while the current folder is known; a later sweep may run
    // from elsewhere. The getcwd buffer is allocated here and freed below.
    char* cwd = getcwd(nullptr, 0);
    if (cwd == nullptr)
        return {};
    std::string absolute = JoinPath(cwd, path);
    free(cwd);
    return absolute;
}

constexpr std::string_view kUniqueSuffix = "XXXXXX";

// Removes the recorded file when it is what this program writes: a regular file of ours whose
// name carries the recording process's mark.
bool RemoveRecordedFile(const std::string& path, const std::string& pid) {
    // When there is no '/', npos + 1 wraps to 0 and the whole path is the name.
    const std::string name = path.substr(path.find_last_of('/') + 1);
    // With pid 1234, only names containing "-1234-" qualify.
    if (name.find("-" + pid + "-") == std::string::npos)
        return false;
    struct stat st {};
    // lstat does not follow a symlink, so only a regular file owned by the effective user is
    // unlinked.
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid())
        return false;
    return unlink(path.c_str()) == 0;
}

// A recorded pattern ends in "XXXXXX", which mkstemp replaced with six characters: every file of
// its folder that fits the pattern is one.
int RemoveRecordedFiles(const std::string& recorded, const std::string& pid) {
    if (!recorded.ends_with(kUniqueSuffix))
        return RemoveRecordedFile(recorded, pid) ? 1 : 0;
    const auto slash = recorded.find_last_of('/');
    const std::string folder = recorded.substr(0, slash + 1);
    // For "/d/out.tmp-1234-XXXXXX", folder is "/d/" and prefix is "out.tmp-1234-". A match is the
    // prefix plus exactly six characters.
    const std::string prefix =
        recorded.substr(slash + 1, recorded.size() - slash - 1 - kUniqueSuffix.size());
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir)
        return 0;
    int removed = 0;
    while (dirent* entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name.size() == prefix.size() + kUniqueSuffix.size() && name.starts_with(prefix) &&
            RemoveRecordedFile(folder + name, pid))
            ++removed;
    }
    return removed;
}

}  // namespace

// The decimal pid, matched by RemoveRecordedFile against "-<pid>-" in recorded names.
std::string ProcessTag() {
    return std::to_string(getpid());
}

TempFileRecord::~TempFileRecord() {
    Forget();
}

bool TempFileRecord::Record(const std::string& path) {
    // Drops any earlier record, so one object holds at most one record.
    Forget();
    const std::string folder = JournalFolder(true);
    const std::string absolute = Absolute(path);
    const std::string started = StartTime("self");
    if (folder.empty() || absolute.empty() || started.empty())
        return false;
    std::string record = folder + ProcessTag() + "-" + started + "-XXXXXX";
    // mkostemp creates the record file empty and fills in XXXXXX; a sweep may therefore see it
    // before its text is written.
    int fd = mkostemp(record.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    const std::string text = BootId() + "\n" + absolute + "\n";
    // A short write or a failed fsync counts as failure, and the partial record is unlinked below.
    bool written =
        write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && fsync(fd) == 0;
    close(fd);
    if (!written) {
        unlink(record.c_str());
        return false;
    }
    // Set only after success, so Forget never unlinks a record that was not kept.
    recordPath_ = record;
    return true;
}

void TempFileRecord::Forget() {
    if (!recordPath_.empty()) {
        unlink(recordPath_.c_str());
        recordPath_.clear();
    }
}

int SweepStaleTempFiles() {
    // false, so that sweeping never creates the data or journal folders.
    const std::string folder = JournalFolder(false);
    if (folder.empty())
        return 0;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir)
        return 0;
    const std::string boot = BootId();
    int removed = 0;
    while (dirent* entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        const auto first = name.find('-');
        const auto second = first == std::string::npos ? first : name.find('-', first + 1);
        // Names without two dashes are skipped, including "." and "..".
        if (second == std::string::npos)
            continue;
        const std::string pid = name.substr(0, first);
        const std::string started = name.substr(first + 1, second - first - 1);
        const std::string recordPath = folder + name;
        std::ifstream in(recordPath);
        std::string recordedBoot, path;
        std::getline(in, recordedBoot);
        std::getline(in, path);
        // An empty boot line counts as the same boot; that covers a record whose text is not
        // written yet. After a different boot, pids start over, so the record is always stale.
        const bool sameBoot = recordedBoot.empty() || recordedBoot == boot;
        if (sameBoot && !started.empty() && StartTime(pid) == started)
            continue;  // its process still runs (or is still writing the record)
        if (!path.empty())
            removed += RemoveRecordedFiles(path, pid);
        // The record is removed even when its path line was empty or no file matched.
        unlink(recordPath.c_str());
    }
    return removed;
}

}  // namespace platform
