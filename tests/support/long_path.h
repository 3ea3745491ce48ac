#pragma once
#include <filesystem>
#include <string>

namespace testsupport {

// A folder below `base` whose path holds at least `bytes` bytes, as a user's deep tree would:
// nested folders with Chinese names (3 bytes a character in UTF-8) and long ASCII names, each
// name within the file system's 255 bytes. Created on disk.
inline std::filesystem::path MakeLongFolder(const std::filesystem::path& base, std::size_t bytes) {
    static const char* const kNames[] = {
        "加密资料归档文件夹", "财务报表与合同扫描件", "二〇二六年第四季度", "项目文档（最终版）",
        "客户往来信函",       "内部审计底稿",         "会议纪要及附件",     "法务意见书"};
    std::filesystem::path folder = base;
    for (int i = 0; folder.string().size() < bytes; ++i) {
        if (i < 8)
            folder /= kNames[i];
        else
            folder /= "a-rather-long-ascii-folder-name-" + std::to_string(i) +
                      "-for-deeply-nested-quarterly-reports";
    }
    std::filesystem::create_directories(folder);
    return folder;
}

}  // namespace testsupport
