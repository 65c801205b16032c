/*
 * Reads and writes agent.json, the store behind capture. Text is decoded through the json Record
 * and Decode specializations into StoreRecord, which tolerates a missing legacy or notes field,
 * and is then converted to AgentStore. encode_store writes the same keys by hand. Saving from the
 * shared store copies it under its lock and writes afterwards, with a separate mutex making
 * concurrent saves take turns. load_store falls back to the default store whenever the file cannot
 * be located, read or parsed.
 */
#include "app/agent/store.h"

#include <mutex>
#include <optional>

#include "app/vault/settings_file.h"
#include "base/atomic_write.h"
#include "base/folders.h"
#include "base/json_decode.h"
#include "base/json_writer.h"
#include "base/log.h"

namespace scrivlane {
namespace agent {
namespace {

// The baseline as agent.json holds it: may be missing (then empty), but not null.
struct Baseline {
  std::vector<std::string> paths;
};

// The file's record; converted to AgentStore once read.
struct StoreRecord {
  bool enabled = false;
  std::map<std::string, std::uint64_t> offsets;
  Baseline legacy;
  std::optional<std::map<std::string, CapturedNote>> notes;
};

}  // namespace
}  // namespace agent

// Marking Baseline optional lets a file without "legacy" decode to an empty list instead of
// failing.
template <>
inline constexpr bool json::is_optional<agent::Baseline> = true;

template <>
struct json::Decode<agent::Baseline> {
  static Result<agent::Baseline, std::string> from(const Value& value) {
    auto paths = decode<std::vector<std::string>>(value);
    if (!paths) return Err{std::move(paths).error()};
    return agent::Baseline{std::move(*paths)};
  }
};

template <>
struct json::Decode<std::map<std::string, std::uint64_t>> {
  // The offsets must form a JSON object whose members each decode as an unsigned 64-bit size. The
  // first member that fails ends the whole decode with its error.
  static Result<std::map<std::string, std::uint64_t>, std::string> from(const Value& value) {
    if (!value.is_object()) return Err{invalid_type(value, "a map")};
    std::map<std::string, std::uint64_t> out;
    for (const auto& [key, member] : value.items()) {
      auto size = decode<std::uint64_t>(member);
      if (!size) return Err{std::move(size).error()};
      // A repeated path keeps its last size, as a map built from the text would.
      out.insert_or_assign(key, *size);
    }
    return out;
  }
};

template <>
struct json::Record<agent::CapturedNote> {
  static constexpr std::string_view name = "struct CapturedNote";
  static constexpr auto fields = std::tuple{json::field("transcript", &agent::CapturedNote::transcript),
                                            json::field("digest", &agent::CapturedNote::digest)};
};

template <>
struct json::Record<agent::StoreRecord> {
  static constexpr std::string_view name = "struct AgentStore";
  static constexpr auto fields = std::tuple{
      json::field("enabled", &agent::StoreRecord::enabled), json::field("offsets", &agent::StoreRecord::offsets),
      json::field("legacy", &agent::StoreRecord::legacy), json::field("notes", &agent::StoreRecord::notes)};
};

namespace agent {

Result<std::filesystem::path, std::string> store_path() {
  auto dir = app_data_dir();
  if (!dir) return Err{"应用数据目录不可用: " + dir.error()};
  // Any failure to resolve the data folder is carried as the message, with the reason appended.
  return *dir / "agent.json";
}

std::string encode_store(const AgentStore& store) {
  std::string out;
  json::Writer w(out);
  w.begin_object().key("enabled").boolean(store.enabled).key("offsets").begin_object();
  for (const auto& [path, size] : store.offsets) w.key(path).number(size);
  w.end_object().key("legacy").begin_array();
  for (const std::string& path : store.legacy) w.string(path);
  w.end_array().key("notes").begin_object();
  for (const auto& [path, note] : store.notes) {
    w.key(path).begin_object().key("transcript").string(note.transcript).key("digest").string(note.digest).end_object();
  }
  w.end_object().end_object();
  return out;
}

Result<AgentStore, std::string> decode_store(std::string_view text) {
  auto record = json::decode_text<StoreRecord>(text);
  if (!record) return Err{std::move(record).error()};
  // A file without "notes" yields an empty map through value_or.
  return AgentStore{record->enabled, std::move(record->offsets), std::move(record->legacy.paths),
                    std::move(record->notes).value_or(std::map<std::string, CapturedNote>{})};
}

void save_store(const AgentStore& store) {
  const auto path = store_path();
  if (!path) return;
  std::error_code error;
  // The folder is created first so that a first save, made before the data folder exists, has
  // somewhere to write.
  std::filesystem::create_directories(path->parent_path(), error);
  if (error) {
    log::warn(log::kAgent, "agent.json 目录创建失败: " + error.message());
    return;
  }
  // Only the error is logged. The in-memory store is untouched and a later save writes it in full.
  if (const std::error_code written = write_atomic(*path, encode_store(store))) {
    log::warn(log::kAgent, "agent.json 落盘失败: " + written.message());
  }
}

void save_store(Shared<AgentStore>& shared) {
  // The mutex is allocated once and never destroyed. It is held across both the copy and the
  // write, so saves queue up, and a save that waited copies the state as it is when its turn
  // comes.
  static std::mutex& turn = *new std::mutex;
  const std::lock_guard saving(turn);
  // The store's own lock lasts only for this statement, so the file write below runs without it.
  const AgentStore copy = *shared.lock();
  save_store(copy);
}

AgentStore load_store() {
  const auto path = store_path();
  if (!path) return {};
  const auto text = vault::read_settings_text(*path);
  // A missing data folder or an unreadable file both give the default store, without a warning.
  if (!text) return {};
  auto store = decode_store(*text);
  if (!store) {
    log::warn(log::kAgent, "agent.json 解析失败，回退默认: " + store.error());
    // The file that failed to parse stays on disk until the next save replaces it with the
    // in-memory store.
    return {};
  }
  return std::move(*store);
}

}  // namespace agent
}  // namespace scrivlane
