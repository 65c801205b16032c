/*
 * Finds the workspace root and stores the user's choice of it in workspace.json in the
 * application-data folder. workspace_root reads and decodes that file on every call. It falls back
 * to default_root (the documents folder joined with "scrivlane") when the folder resolver fails or
 * the file is missing, unreadable or undecodable. documents_dir tries the environment variable,
 * then user-dirs.dirs, then ~/Documents. save_workspace_config writes version 1, and
 * workspace_root calls it to upgrade a version-0 file.
 */
#include "app/vault/workspace_root.h"

#include <cstdlib>

#include "app/vault/settings_file.h"
#include "base/folders.h"
#include "base/json_writer.h"
#include "base/log.h"

namespace scrivlane {

// Maps the two WorkspaceConfig fields to their JSON keys for decoding.
template <>
struct json::Record<vault::WorkspaceConfig> {
  static constexpr std::string_view name = "struct WorkspaceConfig";
  static constexpr auto fields =
      std::tuple{json::field("version", &vault::WorkspaceConfig::version), json::field("path", &vault::WorkspaceConfig::path)};
};

namespace vault {
namespace fs = std::filesystem;
namespace {

// The value of `XDG_DOCUMENTS_DIR="$HOME/Documents"` in a user-dirs.dirs text, with $HOME expanded.
std::optional<fs::path> documents_entry(std::string_view text, const fs::path& home) {
  constexpr std::string_view key = "XDG_DOCUMENTS_DIR=\"";
  // Every line is scanned and a later valid entry overwrites an earlier one, so the last one wins.
  std::optional<fs::path> found;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // On the last line find answers npos, so min clamps end to the text size; pos then passes the
    // size and the loop stops.
    const std::size_t end = std::min(text.find('\n', pos), text.size());
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.starts_with(key) || !line.ends_with('"')) continue;
    line = line.substr(key.size(), line.size() - key.size() - 1);
    if (line.starts_with("$HOME")) {
      const std::string_view rest = line.substr(5);
      // $HOME must end the value or be followed by a slash, so "$HOMEX/Docs" is skipped. The rest
      // is joined as text because fs::path's / with an absolute "/Docs" would replace home.
      if (!rest.empty() && !rest.starts_with('/')) continue;
      found = fs::path(home.native() + std::string(rest));
    } else if (line.starts_with('/')) {
      found = fs::path(line);
    }
  }
  return found;
}

}  // namespace

Result<fs::path, std::string> documents_dir() {
  const char* variable = std::getenv("XDG_DOCUMENTS_DIR");
  if (variable != nullptr && variable[0] == '/') return fs::path(variable);
  auto home = home_dir();
  if (!home) return home;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored, as a relative documents variable is above, and
  // ~/.config is used instead.
  const fs::path config_dir = config != nullptr && config[0] == '/' ? fs::path(config) : *home / ".config";
  if (auto text = read_settings_text(config_dir / "user-dirs.dirs")) {
    if (auto entry = documents_entry(*text, *home)) return *entry;
  }
  return *home / "Documents";
}

Result<fs::path, VaultError> default_root() {
  auto documents = documents_dir();
  if (!documents) return Err{VaultError{VaultError::Kind::SystemDir, documents.error()}};
  return *documents / "scrivlane";
}

Result<fs::path, std::string> workspace_config_path() {
  auto dir = app_data_dir();
  if (!dir) return dir;
  return *dir / "workspace.json";
}

Status<VaultError> save_workspace_config(const fs::path& root) {
  const auto path = workspace_config_path();
  if (!path) return Err{VaultError{VaultError::Kind::SystemDir, path.error()}};
  std::string text;
  json::Writer(text).begin_object().key("version").number(1).key("path").string(root.native()).end_object();
  if (const std::error_code error = write_settings_text(*path, text)) {
    return Err{VaultError{VaultError::Kind::ReadDir, error.message()}};
  }
  return Unit{};
}

Result<fs::path, VaultError> workspace_root() {
  const auto path = workspace_config_path();
  // Every fallback goes to default_root, so its failure is the only error this function returns.
  if (!path) return default_root();
  auto text = read_settings_text(*path);
  if (!text) {
    if (!text.error().missing) log::warn(log::kVault, "工作空间配置读取失败, 使用默认目录: " + path_text(*path) + ": " + text.error().detail);
    return default_root();
  }
  const auto value = json::parse(*text);
  auto config = value ? decode_object_or_sequence<WorkspaceConfig>(*value)
                      : Result<WorkspaceConfig, std::string>(Err{value.error()});
  if (!config) {
    log::warn(log::kVault, "工作空间配置无法解析, 使用默认目录: " + path_text(*path) + ": " + config.error());
    return default_root();
  }
  if (config->version == 0) {
    log::info(log::kVault, "配置迁移 v0 → v1: " + path_text(config->path));
    // A failed rewrite is tried again on the next read.
    (void)save_workspace_config(config->path);
  }
  // The stored path is answered as written, with no check that it exists or is absolute.
  return fs::path(config->path);
}

}  // namespace vault
}  // namespace scrivlane
