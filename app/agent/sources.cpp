#include "app/agent/sources.h"

#include <sys/stat.h>

#include <cstdlib>
#include <set>
#include <utility>

#include "app/vault/paths.h"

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

void walk(const fs::path& dir, const FolderId& id, const SourceDef& source, std::set<FolderId>& descending,
          std::vector<FoundTranscript>& out) {
  // A link back to a folder being walked would otherwise be followed until the path grows too long.
  if (!descending.insert(id).second) return;
  std::error_code error;
  fs::directory_iterator entries(dir, error);
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    const fs::path path = dir / entries->path().filename();
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      walk(path, {st.st_dev, st.st_ino}, source, descending, out);
    } else if (is_transcript_name(path)) {
      out.push_back({path, &source});
    }
  }
  descending.erase(id);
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
  std::set<FolderId> descending;
  walk(dir, {st.st_dev, st.st_ino}, source, descending, out);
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
