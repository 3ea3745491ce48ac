/*
 * Counts lines of text files. GetFileLines reads a file in 64 KiB chunks with POSIX calls and
 * counts line feeds; GetFolderLines walks a folder recursively and sums GetFileLines over files
 * with a C or C++ source extension. Both cap their result at INT32_MAX.
 */
#include "shellext/line_counter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "shellext/orvomenu.h"

namespace shellext {
namespace {

// The extension is lowered before comparing: "Main.CPP" counts, while ".hpp" or a name without an
// extension does not.
bool IsSourceFile(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".h" || extension == ".c" || extension == ".cpp";
}

}  // namespace

std::int32_t GetFileLines(const std::string& path, std::int32_t& lines) {
    // The -1 is set first so that every failure leaves it.
    lines = -1;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return ORVOMENU_S_FALSE;
    std::int64_t feeds = 0;
    char buffer[65536];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        // A read cut short by a signal is retried.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            close(fd);
            return ORVOMENU_S_FALSE;
        }
        if (got == 0)
            break;
        feeds += std::count(buffer, buffer + got, '\n');
    }
    close(fd);
    // One more than the feeds: an empty file gives 1, and "a\nb\n" gives 3.
    lines = static_cast<std::int32_t>(std::min<std::int64_t>(feeds + 1, INT32_MAX));
    return ORVOMENU_S_OK;
}

std::int32_t GetFolderLines(const std::string& folder, std::int32_t& lines) {
    lines = 0;
    std::error_code ec;
    std::filesystem::recursive_directory_iterator walk(
        folder, std::filesystem::directory_options::skip_permission_denied, ec);
    if (ec)
        return ORVOMENU_S_FALSE;
    std::int64_t total = 0;
    for (auto end = std::filesystem::recursive_directory_iterator(); walk != end;
         walk.increment(ec)) {
        // An error while advancing ends the walk but keeps the sum so far, and the call still
        // reports success.
        if (ec)
            break;
        const auto& entry = *walk;
        std::error_code typeError;
        // An entry whose type cannot be read is skipped.
        if (!entry.is_regular_file(typeError) || !IsSourceFile(entry.path()))
            continue;
        std::int32_t fileLines = 0;
        if (GetFileLines(entry.path().string(), fileLines) == ORVOMENU_S_OK)
            total += fileLines;
    }
    // The 64-bit sum is capped so that it fits the 32-bit result.
    lines = static_cast<std::int32_t>(std::min<std::int64_t>(total, INT32_MAX));
    return ORVOMENU_S_OK;
}

}  // namespace shellext
