#include "app/agent/sources.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>

#include "app/vault/paths.h"
#include "app/vault/vault_error.h"
#include "base/log.h"

namespace scrivlane::agent {
namespace fs = std::filesystem;
namespace {

bool is_transcript_name(const fs::path& path) {
  const std::string name = path.filename().native();
  const std::size_t dot = name.rfind('.');
  // A name whose only dot leads it (".jsonl") has no extension.
  return dot != std::string::npos && dot != 0 && std::string_view(name).substr(dot + 1) == "jsonl";
}

using FolderId = std::pair<dev_t, ino_t>;

// One walk of a source folder. Each folder is visited once, however many links lead to it, and the
// real tree comes before what links lead to: a transcript is found under the same path whatever
// order the file system lists entries in, and twenty folders holding two links to the next are
// twenty folders, not a million paths.
struct Walk {
  const SourceDef& source;
  std::vector<FoundTranscript>& out;
  std::set<FolderId> visited;
  std::vector<std::pair<fs::path, unsigned>> linked;  // folders reached through a link, and their depth
  std::size_t entries = 0;
};

bool too_large(Walk& w, const fs::path& dir) {
  if (++w.entries <= kMaxWalkEntries) return false;
  static std::atomic<bool> told{false};
  if (!told.exchange(true)) {
    log::warn(log::kAgent, "对话来源目录过大，只查看前 " + std::to_string(kMaxWalkEntries) + " 项: " + vault::path_text(dir));
  }
  return true;
}

void walk_folder(Walk& w, const fs::path& dir, const FolderId& id, unsigned depth) {
  if (depth > kMaxWalkDepth || !w.visited.insert(id).second) return;
  std::error_code error;
  fs::directory_iterator entries(dir, error);
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    if (too_large(w, dir)) return;
    const fs::path path = dir / entries->path().filename();
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) {
        walk_folder(w, path, {st.st_dev, st.st_ino}, depth + 1);
        continue;
      }
      if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        w.linked.emplace_back(path, depth + 1);
        continue;
      }
    }
    if (is_transcript_name(path)) w.out.push_back({path, &w.source});
  }
}

fs::path source_dir(const SourceDef& source) {
  return home_join(source.rel_dir);
}

}  // namespace

fs::path home_join(std::string_view rel) {
  const char* home = std::getenv("HOME");
  return fs::path(home != nullptr && home[0] != '\0' ? home : "/") / rel;
}

bool source_ready(const SourceDef& source) {
  std::error_code error;
  return fs::is_directory(source_dir(source), error);
}

void walk_jsonl(const fs::path& dir, const SourceDef& source, std::vector<FoundTranscript>& out) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  Walk w{source, out, {}, {}, 0};
  walk_folder(w, dir, {st.st_dev, st.st_ino}, 0);
  // A link's folder may hold links of its own: they join the end of the list.
  for (std::size_t i = 0; i < w.linked.size() && w.entries <= kMaxWalkEntries; ++i) {
    const auto [path, depth] = w.linked[i];
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) walk_folder(w, path, {st.st_dev, st.st_ino}, depth);
  }
}

std::vector<FoundTranscript> collect_all() {
  std::vector<FoundTranscript> found;
  for (const SourceDef& source : kSources) walk_jsonl(source_dir(source), source, found);
  return found;
}

const SourceDef& source_of(const fs::path& transcript) {
  for (const SourceDef& source : kSources) {
    if (vault::starts_with_path(transcript, source_dir(source))) return source;
  }
  return kSources[0];
}

}  // namespace scrivlane::agent
