/*
 * Two commands keep the AI provider settings: `byok_config_save` writes the page's config as JSON
 * to byok.json in the app data folder, and `byok_config_load` reads it back. Both replies and the
 * file go through `encode`, so they carry the same six keys. Load answers with the decoded record
 * encoded again, not with the file's text. Every failure on load becomes a null reply, while save
 * reports its error message.
 */
#include "app/vault/settings_file.h"
#include "app/vault/vault_commands.h"
#include "base/folders.h"
#include "base/json_writer.h"

namespace scrivlane {

namespace vault {
// The AI assistant's provider settings, kept in byok.json for the page. The API key is a secret:
// the file is owner-only and nothing here logs it.
struct ByokConfig {
  std::string provider;
  std::string api_key;
  std::string model;
  std::string local_base_url;
  bool enabled = false;
  bool send_preview = false;
};
struct ByokSaveArgs {
  ByokConfig cfg;
};
}  // namespace vault

// These JSON names must match the keys `encode` writes, so that load can read back what save
// wrote.
template <>
struct json::Record<vault::ByokConfig> {
  static constexpr std::string_view name = "struct ByokConfig";
  static constexpr auto fields = std::tuple{
      json::field("provider", &vault::ByokConfig::provider), json::field("apiKey", &vault::ByokConfig::api_key),
      json::field("model", &vault::ByokConfig::model), json::field("localBaseUrl", &vault::ByokConfig::local_base_url),
      json::field("enabled", &vault::ByokConfig::enabled), json::field("sendPreview", &vault::ByokConfig::send_preview)};
};
// The save command takes the whole config nested under the argument "cfg".
template <>
struct json::Record<vault::ByokSaveArgs> {
  static constexpr std::string_view name = "struct ByokSaveArgs";
  static constexpr auto fields = std::tuple{json::field("cfg", &vault::ByokSaveArgs::cfg)};
};

namespace vault {
namespace {

// Joined to `app_data_dir()` on both save and load.
constexpr const char* kByokFile = "byok.json";

// Writes the keys in a fixed order with the same camelCase names as the Record.
std::string encode(const ByokConfig& cfg) {
  std::string out;
  json::Writer(out)
      .begin_object()
      .key("provider").string(cfg.provider)
      .key("apiKey").string(cfg.api_key)
      .key("model").string(cfg.model)
      .key("localBaseUrl").string(cfg.local_base_url)
      .key("enabled").boolean(cfg.enabled)
      .key("sendPreview").boolean(cfg.send_preview)
      .end_object();
  return out;
}

CommandReply byok_config_save(const CommandContext&, ByokSaveArgs args) {
  const auto dir = app_data_dir();
  if (!dir) return Err{dir.error()};
  // With `owner_only` set, the file gets mode 0600 whatever the umask. The folder is created first
  // if it is missing.
  if (const std::error_code error = write_settings_text(*dir / kByokFile, encode(args.cfg), /*owner_only=*/true)) {
    return Err{error.message()};
  }
  return null_reply();
}

// Null for a missing, unreadable or invalid file: the page then keeps its own defaults.
CommandReply byok_config_load(const CommandContext&, NoArgs) {
  const auto dir = app_data_dir();
  if (!dir) return null_reply();
  const auto text = read_settings_text(*dir / kByokFile);
  if (!text) return null_reply();
  const auto cfg = json::decode_text<ByokConfig>(*text);
  if (!cfg) return null_reply();
  // The reply is built from the decoded fields, so it has exactly the six keys above.
  return encode(*cfg);
}

}  // namespace

void register_provider_settings_commands(CommandTable& table) {
  // Both commands run Inline.
  table.add<ByokSaveArgs>("byok_config_save", RunOn::Inline, byok_config_save);
  table.add<NoArgs>("byok_config_load", RunOn::Inline, byok_config_load);
}

}  // namespace vault
}  // namespace scrivlane
