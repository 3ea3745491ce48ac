// Messages the jobs of the pipelines show, shared so that each text is written once.
#pragma once

namespace engine {

inline constexpr const char* kNoWriteRightText = "无法创建文件,可能您没有在该文件夹创建文件的权限";
inline constexpr const char* kPathTooLongText = "文件路径名过长，请到路径名较短的地方进行操作！";
inline constexpr const char* kNotConnectedText = "请先连接服务器！";
inline constexpr const char* kTooManyItemsText = "一次最多只能处理260个文件或文件夹！";

}  // namespace engine
