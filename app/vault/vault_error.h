#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace scrivlane::vault {

// Why a workspace operation failed. Its message, a prefix per kind followed by `detail`, is the
// command's error text.
struct VaultError {
  enum class Kind { ReadDir, SystemDir, Create, Delete, Adopt, Rename, Move, Reveal, OpenAttachment, Convert };
  Kind kind = Kind::ReadDir;
  std::string detail;
};

// "笔记目录读取失败: {}", "系统目录解析失败: {}", "新建笔记失败: {}", ... with the detail.
std::string message(const VaultError& error);

// The details the commands put into an error.
std::string outside_root(const std::filesystem::path& path);                       // "越权路径: {}"
std::string illegal_folder(std::string_view dest);                                 // "非法目录: {}"
// "{path}: {error}"; a name too long for the file system says just that, without the long path.
std::string path_failure(const std::filesystem::path& path, std::error_code error);
std::string nul_in_name(std::string_view text);  // "名称不能含有空字符: {}", the NUL shown as "␀"
inline constexpr std::string_view kNameTooLong = "名称过长：文件名最多 255 字节";
inline constexpr std::string_view kNoParent = "解析不出父目录";
inline constexpr std::string_view kNoFileName = "解析不出文件名";
inline constexpr std::string_view kNoFolderName = "解析不出文件夹名";
inline constexpr std::string_view kIntoItself = "不能把文件夹移进它自己";

// A path as message text: ill-formed UTF-8 becomes U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace scrivlane::vault
