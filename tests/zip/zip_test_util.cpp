/*
 * Helpers shared by the ZIP tests. They provide deterministic data generators and a sample tree
 * with fixed times and modes. Wrappers pack a folder or extract a whole archive through
 * CZipArchive and count per-entry failures, and listing and stat helpers are used to compare
 * trees. PackFolder adds paths in the order PackingOrder yields them, so tests can walk the same
 * order when checking results.
 */
#include "tests/zip/zip_test_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <random>
#include <stdexcept>

#include "tests/support/temp_dir.h"
#include "zip/zip_archive.h"

namespace ziptest {

// Returns relative paths in sorted order, so two trees compare with ==. A symlink to a folder gets
// no trailing slash, and the iterator does not descend into it.
std::vector<std::string> ListTree(const std::filesystem::path& folder) {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        std::string relative = std::filesystem::relative(entry.path(), folder).string();
        if (entry.is_directory() && !entry.is_symlink()) {
            relative += "/";
        }
        out.push_back(relative);
    }
    std::sort(out.begin(), out.end());
    return out;
}

namespace {

// Depth-first: each folder's files, sorted, come before its sub-folders, sorted, and each
// sub-folder is followed at once by its own contents. The folder passed in is not itself listed.
void AppendListing(const std::filesystem::path& folder, std::vector<std::string>& out) {
    std::vector<std::filesystem::path> files;
    std::vector<std::filesystem::path> folders;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        (entry.is_directory() ? folders : files).push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    std::sort(folders.begin(), folders.end());
    for (const auto& file : files) {
        out.push_back(file.string());
    }
    for (const auto& sub : folders) {
        out.push_back(sub.string());
        AppendListing(sub, out);
    }
}

}  // namespace

std::vector<std::string> PackingOrder(const std::filesystem::path& folder) {
    std::vector<std::string> out;
    AppendListing(folder, out);
    return out;
}

int PackFolder(const std::string& archive, const std::filesystem::path& folder, unsigned threads,
               bool prepare) {
    // The root is the folder's parent plus "/", so every entry name starts with the folder's own
    // name.
    const std::string root = folder.parent_path().string() + "/";
    const std::vector<std::string> paths = PackingOrder(folder);
    zip::CZipArchive zip;
    // PrepareEntries, when used, receives the full list before the first AddEntryFromFile.
    zip.SetCompressionThreads(threads);
    zip.OpenArchive(archive, zip::CZipArchive::zipCreate);
    if (prepare) {
        zip.PrepareEntries(paths);
    }
    int failures = 0;
    // Failures are counted, not fatal, so one refused path does not keep the rest from being
    // added.
    for (const auto& path : paths) {
        if (!zip.AddEntryFromFile(path, root)) {
            ++failures;
        }
    }
    zip.CloseArchive();
    return failures;
}

int ExtractAll(const std::string& archive, const std::string& destination) {
    zip::CZipArchive zip;
    zip.OpenArchive(archive, zip::CZipArchive::zipOpenReadOnly);
    int failures = 0;
    for (std::size_t i = 0; i < zip.GetEntryCount(); ++i) {
        // Exceptions are not caught here: a throwing entry ends the whole call, while a false
        // return is only counted.
        if (!zip.ExtractEntry(i, destination)) {
            ++failures;
        }
    }
    zip.CloseArchive();
    return failures;
}

std::filesystem::path MakeSampleTree(const std::filesystem::path& base) {
    namespace fs = std::filesystem;
    using testsupport::WriteFile;
    const fs::path top = base / "资料";
    WriteFile(top / "报告.doc", TextData(5000, 1));
    WriteFile(top / "empty.txt", "");
    WriteFile(top / "run.sh", "#!/bin/sh\necho hi\n");
    fs::permissions(top / "run.sh", static_cast<fs::perms>(0750));
    WriteFile(top / "readonly.txt", "keep me");
    fs::permissions(top / "readonly.txt", static_cast<fs::perms>(0444));
    WriteFile(top / "子目录" / "big.bin",
              TextData(700000, 2) + RandomData(600000, 3) + TextData(300001, 4));
    fs::create_directories(top / "空");
    // Times are set after all content exists, since creating a file changes its folder's time. top
    // itself is not in PackingOrder and keeps its creation time.
    for (const auto& path : PackingOrder(top)) {
        SetModificationTime(path, kSampleTime);
    }
    SetModificationTime(top / "run.sh", kSampleTime2);
    return top;
}

// Picks words with a seeded mt19937, so equal size and seed always give equal bytes. The result is
// cut to exactly size, which can split the last word.
std::string TextData(std::size_t size, unsigned seed) {
    static const char* const words[] = {"cabinet ", "envelope ",  "recipient ", "archive ",
                                        "报告 ",    "资料 ",      "folder\n",   "key ",
                                        "deflate ", "0123456789 "};
    std::mt19937 rng(seed);
    std::string out;
    // No word is longer than 11 bytes, so the loop never passes size + 16 and never reallocates.
    out.reserve(size + 16);
    while (out.size() < size) {
        out += words[rng() % 10];
    }
    out.resize(size);
    return out;
}

std::string RandomData(std::size_t size, unsigned seed) {
    // Keeps the low byte of each 64-bit draw, giving data that deflate cannot shrink.
    std::mt19937_64 rng(seed);
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        out[i] = static_cast<char>(rng() & 0xFF);
    }
    return out;
}

void SetModificationTime(const std::filesystem::path& path, long seconds) {
    // Sets access and modification time alike; AT_SYMLINK_NOFOLLOW changes a symlink itself, not
    // its target. Failure throws, so a test never runs on wrong times.
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    if (utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        throw std::runtime_error("utimensat " + path.string());
    }
}

// Returns -1 when lstat fails, so two missing paths compare equal.
long ModificationTime(const std::filesystem::path& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        return -1;
    }
    return static_cast<long>(st.st_mtime);
}

// Returns 0xFFFF when lstat fails. It lies outside the 07777 range, so it never equals a real
// mode, while two missing paths still compare equal.
unsigned PermissionBits(const std::filesystem::path& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        return 0xFFFF;
    }
    return st.st_mode & 07777;
}

}  // namespace ziptest
