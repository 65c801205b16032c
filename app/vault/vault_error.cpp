/*
 * Turns workspace failures into the text a command answers with: a fixed prefix for each error
 * kind followed by the detail. Helpers build that detail from paths, destinations and names. Each
 * helper passes its text through a lossy UTF-8 conversion, so ill-formed bytes appear as U+FFFD.
 */
#include "app/vault/vault_error.h"

#include "base/utf8.h"

namespace scrivlane::vault {

std::string message(const VaultError& error) {
  const char* prefix = "";
  switch (error.kind) {
    case VaultError::Kind::ReadDir: prefix = "笔记目录读取失败: "; break;
    case VaultError::Kind::SystemDir: prefix = "系统目录解析失败: "; break;
    case VaultError::Kind::Create: prefix = "新建笔记失败: "; break;
    case VaultError::Kind::Delete: prefix = "删除笔记失败: "; break;
    case VaultError::Kind::Adopt: prefix = "收编文件失败: "; break;
    case VaultError::Kind::Rename: prefix = "重命名失败: "; break;
    case VaultError::Kind::Move: prefix = "移动失败: "; break;
    case VaultError::Kind::Reveal: prefix = "在文件管理器中显示失败: "; break;
    case VaultError::Kind::OpenAttachment: prefix = "打开附件失败: "; break;
    case VaultError::Kind::Convert: prefix = "文档转换失败: "; break;
  }
  // The switch names every kind. A kind added later without a case would get an empty prefix and
  // show only the detail.
  return prefix + error.detail;
}

std::string path_text(const std::filesystem::path& path) {
  return lossy_utf8(path.native());
}

std::string outside_root(const std::filesystem::path& path) {
  return "越权路径: " + path_text(path);
}

std::string illegal_folder(std::string_view dest) {
  return "非法目录: " + lossy_utf8(dest);
}

std::string path_failure(const std::filesystem::path& path, std::error_code error) {
  // A name too long for the file system gives only the fixed message and leaves out the path,
  // which may itself be very long.
  if (error == std::errc::filename_too_long) return std::string(kNameTooLong);
  return path_text(path) + ": " + error.message();
}

std::string nul_in_name(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    // Each NUL is shown as the visible symbol U+2400, so the message shows where it was in the
    // name.
    if (c == '\0') shown += "\u2400";
    else shown += c;
  }
  return "名称不能含有空字符: " + lossy_utf8(shown);
}

}  // namespace scrivlane::vault
