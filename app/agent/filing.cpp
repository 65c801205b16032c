#include "app/agent/filing.h"

#include <array>
#include <cstdio>

#include "app/vault/command_support.h"
#include "app/vault/paths.h"
#include "app/vault/vault_error.h"
#include "base/atomic_write.h"
#include "base/utc8_time.h"

namespace scrivlane::agent {
namespace fs = std::filesystem;
namespace {

// The nearest of `folder` and its parents, up to the root, that exists already.
fs::path existing_ancestor(fs::path folder, const fs::path& root) {
  std::error_code error;
  while (!fs::exists(folder, error) && !vault::same_path(folder, root) && folder.has_relative_path()) folder = folder.parent_path();
  return folder;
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

Status<std::string> file_note(const fs::path& root, const fs::path& rel, std::string_view head,
                                        std::string_view body) {
  const fs::path note = root / rel;
  const std::string failed = "归档写入失败 " + vault::path_text(note) + ": ";
  // The workspace folder is made as a save makes it: its own path is the user's choice, links and all.
  if (const std::error_code error = vault::create_folders(root)) return Err{"归档目录创建失败: " + error.message()};
  // A folder on the way may be a link that leads out of the workspace: nothing is created or
  // written through it.
  if (!vault::is_inside(existing_ancestor(note.parent_path(), root), root)) {
    return Err{failed + vault::outside_root(note)};
  }
  if (const std::error_code error = vault::create_folders(note.parent_path())) {
    return Err{"归档目录创建失败: " + error.message()};
  }
  if (!vault::is_inside(note.parent_path(), root)) return Err{failed + vault::outside_root(note)};
  const std::array<std::string_view, 2> pieces{head, body};
  if (const std::error_code error = write_atomic(note, pieces)) return Err{failed + error.message()};
  return Unit{};
}

}  // namespace scrivlane::agent
