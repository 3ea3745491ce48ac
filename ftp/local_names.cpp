#include "ftp/local_names.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "platform/paths.h"

namespace ftp {

std::string CopyName(std::string_view name, int n) {
    return "(复件" + std::to_string(n) + ")" + std::string(name);
}

std::string FreeName(const std::string& name,
                     const std::function<bool(const std::string&)>& taken) {
    if (!taken(name))
        return name;
    constexpr int kMaxCopies = 100000;
    for (int n = 1; n <= kMaxCopies; ++n) {
        std::string candidate = CopyName(name, n);
        if (!taken(candidate))
            return candidate;
    }
    return {};
}

bool IsSafeEntryName(std::string_view name) {
    if (name.empty() || name == "." || name == "..")
        return false;
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

bool PathTaken(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

void EmptyFolder(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (folder.empty() || !fs::is_directory(fs::symlink_status(folder, error)))
        return;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        fs::remove_all(it->path(), ignored);
    }
}

std::string ProgramTempFolder() {
    std::string data = platform::DataDirectory();
    return data.empty() ? std::string() : platform::JoinPath(data, "temp") + "/";
}

}  // namespace ftp
