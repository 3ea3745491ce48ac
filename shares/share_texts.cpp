/*
 * Helpers for showing a share listing: a case-insensitive test for the ".p7m" suffix, the filter
 * and order of listing rows, and the user message for each VfsError code.
 */
#include "shares/share_texts.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "shares/share_path.h"

namespace shares {

// Compares the last four characters after upper-casing them. For example, "doc.P7m" is true, and
// ".p7m" alone is true. "p7m" is false because it is shorter than four characters.
bool IsEncryptedName(const std::string& name) {
    if (name.size() < 4)
        return false;
    std::string tail = name.substr(name.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return tail == ".P7M";
}

// Every kind other than kFile, including shares, goes to the folder group. Files keep their input
// order and are never sorted.
std::vector<platform::vfs::EntryInfo> VisibleEntries(
    const std::vector<platform::vfs::EntryInfo>& entries, bool onlyEncrypted) {
    using platform::vfs::EntryInfo;
    using platform::vfs::EntryKind;
    std::vector<EntryInfo> folders;
    std::vector<EntryInfo> files;
    for (const EntryInfo& entry : entries) {
        if (!IsSafeEntryName(entry.name))
            continue;
        if (entry.kind != EntryKind::kFile)
            folders.push_back(entry);
        else if (!onlyEncrypted || IsEncryptedName(entry.name))
            files.push_back(entry);
    }
    // Takes its argument by value and lower-cases the copy, once per comparison.
    auto lower = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return text;
    };
    // Stable sorting keeps names that differ only in case in their input order. For example, "b",
    // "A", "a" becomes "A", "a", "b".
    std::stable_sort(
        folders.begin(), folders.end(),
        [&lower](const EntryInfo& a, const EntryInfo& b) { return lower(a.name) < lower(b.name); });
    folders.insert(folders.end(), files.begin(), files.end());
    return folders;
}

// kNone gives an empty text. kIo, and any value the switch does not name, falls through to the
// generic message.
std::string ShareFailureText(platform::vfs::VfsError code) {
    using platform::vfs::VfsError;
    switch (code) {
        case VfsError::kNone:
            return {};
        case VfsError::kNotFound:
            return "找不到该文件或文件夹。";
        case VfsError::kExists:
            return "已存在同名的文件或文件夹。";
        case VfsError::kAccessDenied:
            return "没有权限，或用户名和密码不正确。";
        case VfsError::kNotADirectory:
            return "这不是一个文件夹。";
        case VfsError::kIsADirectory:
            return "这是一个文件夹。";
        case VfsError::kNotEmpty:
            return "文件夹不是空的。";
        case VfsError::kNoSpace:
            return "服务器上的空间不足。";
        case VfsError::kInvalidPath:
            return "路径或名称不正确。";
        case VfsError::kUnreachable:
            return "无法连接到服务器。";
        case VfsError::kTimedOut:
            return "服务器没有在规定的时间内应答。";
        case VfsError::kConnectionLost:
            return "与服务器的连接已中断。";
        case VfsError::kCancelled:
            return "操作已取消。";
        case VfsError::kIo:
            break;
    }
    return "读写共享目录时出错。";
}

}  // namespace shares
