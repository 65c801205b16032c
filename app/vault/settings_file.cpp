/*
 * Reads and writes settings files. A failed read becomes a `SettingsFileError` whose `missing`
 * flag is set only for "no such file or directory", and text that is not UTF-8 is refused. A write
 * creates the parent folders first, then makes an owner-only or a plain atomic write.
 */
#include "app/vault/settings_file.h"

#include <cerrno>
#include <system_error>

#include "base/atomic_write.h"
#include "base/file.h"
#include "base/utf8.h"

namespace scrivlane::vault {

Result<std::string, SettingsFileError> read_settings_text(const std::filesystem::path& path) {
  auto text = read_file(path);
  if (!text) return Err{SettingsFileError{text.error() == std::errc::no_such_file_or_directory, text.error().message()}};
  // Bad UTF-8 is reported as not missing, so callers can tell a broken file from an absent one.
  if (!is_valid_utf8(*text)) return Err{SettingsFileError{false, "stream did not contain valid UTF-8"}};
  return std::move(*text);
}

std::error_code write_settings_text(const std::filesystem::path& path, std::string_view text, bool owner_only) {
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  if (error) return error;
  return owner_only ? write_atomic_owner_only(path, text) : write_atomic(path, text);
}

}  // namespace scrivlane::vault
