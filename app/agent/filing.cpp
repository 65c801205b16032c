#include "app/agent/filing.h"

#include <fcntl.h>

#include <cstdio>
#include <optional>

#include "app/vault/command_support.h"
#include "app/vault/handles.h"
#include "app/vault/names.h"
#include "app/vault/vault_error.h"
#include "base/atomic_write.h"
#include "base/file.h"
#include "base/sha256.h"
#include "base/utc8_time.h"

namespace scrivlane::agent {
namespace fs = std::filesystem;
namespace {

// The digest of the regular file `name` in the folder; none for a link, a folder or a file that
// cannot be read, which no capture may take for its own.
std::optional<std::string> digest_of(const vault::Folder& folder, const std::string& name) {
  const UniqueFd fd(::openat(folder.fd.get(), name.c_str(), kReadFlags | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return std::nullopt;
  const auto bytes = read_regular_file(fd.get());
  if (!bytes) return std::nullopt;
  return sha256_hex(*bytes);
}

// Whether the note at `key` holds what this transcript's capture last wrote there.
bool written_here(Shared<AgentStore>& store, const std::string& key, const std::string& transcript, const std::string& held) {
  const auto known = store.lock();
  const auto written = known->notes.find(key);
  return written != known->notes.end() && written->second.transcript == transcript && written->second.digest == held;
}

// Remembers the note as its transcript's latest. Only that one can be filed again under its name
// (a later growth has a later time); forgetting the earlier ones keeps agent.json as small as the
// list of transcripts, and at worst files a copy beside a forgotten note, never over it.
void record(Shared<AgentStore>& store, const std::string& key, CapturedNote note) {
  const auto known = store.lock();
  std::erase_if(known->notes, [&](const auto& entry) { return entry.second.transcript == note.transcript; });
  known->notes.insert_or_assign(key, std::move(note));
}

}  // namespace

fs::path note_rel_path(const SourceDef& source, std::string_view clean_title, std::int64_t modified) {
  const Utc8Time t = utc8_time(modified);
  char date[32];
  char time[16];
  std::snprintf(date, sizeof date, "%04d-%02u-%02u", t.year, t.month, t.day);
  std::snprintf(time, sizeof time, "%02u%02u%02u", t.hour, t.minute, t.second);
  return fs::path("AgentChat") / source.label / date / (std::string(clean_title) + " " + time + ".md");
}

Result<fs::path, std::string> file_note(const fs::path& root, const fs::path& rel, const std::string& text,
                                        const std::string& transcript, Shared<AgentStore>& store) {
  const auto write_failed = [](const fs::path& note, const std::string& why) { return "归档写入失败 " + vault::path_text(note) + ": " + why; };
  // The workspace folder is made as a save makes it: its own path is the user's choice, links and all.
  if (const std::error_code error = vault::create_folders(root)) return Err{"归档目录创建失败: " + error.message()};
  auto opened = vault::open_root_at(root);
  if (!opened) return Err{"归档目录创建失败: " + opened.error().message()};
  // A folder on the way may be a link that leads out of the workspace: nothing is created or written through it.
  auto folder = vault::open_folder(*opened, rel.parent_path(), true);
  if (!folder) {
    if (vault::leads_outside(folder.error())) return Err{write_failed(root / rel, vault::outside_root(root / rel))};
    return Err{"归档目录创建失败: " + folder.error().message()};
  }
  const vault::NameSequence names = vault::note_names(rel.stem().native());
  const std::string digest = sha256_hex(text);
  for (unsigned n = 1;; ++n) {
    const std::string name = names(n);
    const fs::path note = folder->path / name;
    const std::string key = vault::path_text(note);
    const vault::Claim claim = vault::claim_exact(*folder, name);
    bool write = claim.reserved;
    if (!claim.reserved) {
      if (claim.error != std::errc::file_exists) return Err{write_failed(note, claim.error.message())};
      const std::optional<std::string> held = digest_of(*folder, name);
      if (!held) continue;
      if (*held != digest) {
        // Replaced only while it is the note this transcript's capture wrote, unchanged.
        if (!written_here(store, key, transcript, *held)) continue;
        write = true;
      }
    }
    if (write) {
      if (const std::error_code error = write_atomic_at(folder->fd.get(), name, text)) {
        vault::release_claim(*folder, claim);
        return Err{write_failed(note, error.message())};
      }
    }
    record(store, key, CapturedNote{transcript, digest});
    remove_dead_writers_temp_files(folder->fd.get());
    return rel.parent_path() / name;
  }
}

}  // namespace scrivlane::agent
