/*
 * Builds what the settings screen shows about capture: every source in table order, whether its
 * folder exists, how many transcripts it holds, and one pending count. It works on a copy of the
 * store, so the folder walks run without the lock. Which pending count is reported depends on the
 * switch: the baseline entries that still exist, or the transcripts that have grown since they
 * were last recorded. status_json writes the result in a fixed key order.
 */
#include "app/agent/status.h"

#include <algorithm>
#include <filesystem>

#include "app/agent/sources.h"
#include "app/vault/vault_error.h"
#include "base/json_writer.h"

namespace scrivlane::agent {
namespace fs = std::filesystem;
namespace {

// The size in bytes, links followed; 0 when it cannot be read.
std::uint64_t size_or_zero(const fs::path& path) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path, error);
  // On any error the size is 0, which is never greater than a recorded size, so a file that cannot
  // be read never counts as pending.
  return error ? 0 : size;
}

bool still_there(const std::string& path) {
  std::error_code error;
  return fs::exists(fs::path(path), error);
}

}  // namespace

AgentStatus status_of(Shared<AgentStore>& shared) {
  // The copy is taken under the lock and the lock is released at once, so the slow walks below
  // never hold it.
  const AgentStore store = *shared.lock();
  AgentStatus status;
  status.enabled = store.enabled;
  std::vector<FoundTranscript> found;
  for (const SourceDef& source : kSources) {
    AgentSource row{source.id, source.label, source_ready(source), 0};
    if (row.ready) {
      const std::size_t before = found.size();
      walk_jsonl(home_join(source.rel_dir), source, found);
      // walk_jsonl only appends, so the growth of found is this source's count alone.
      row.files = found.size() - before;
    }
    status.ready = status.ready || row.ready;
    status.sources.push_back(row);
  }
  // With no source ready, every row is still listed but pending stays 0.
  if (!status.ready) return status;
  if (store.enabled) {
    // With capture on, each baseline path is counted if it still exists, whether or not it has
    // grown.
    status.pending = static_cast<std::size_t>(std::count_if(store.legacy.begin(), store.legacy.end(), still_there));
  } else {
    status.pending = static_cast<std::size_t>(std::count_if(found.begin(), found.end(), [&](const FoundTranscript& t) {
      const auto recorded = store.offsets.find(vault::path_text(t.path));
      // A transcript with no recorded size is compared against 0, so any unrecorded file with at
      // least one byte counts as pending.
      return size_or_zero(t.path) > (recorded == store.offsets.end() ? 0 : recorded->second);
    }));
  }
  return status;
}

std::string status_json(const AgentStatus& status) {
  std::string out;
  json::Writer w(out);
  w.begin_object()
      .key("enabled").boolean(status.enabled)
      .key("ready").boolean(status.ready)
      .key("pending").number(status.pending)
      .key("sources").begin_array();
  for (const AgentSource& s : status.sources) {
    w.begin_object()
        .key("key").string(s.key)
        .key("name").string(s.name)
        .key("ready").boolean(s.ready)
        .key("files").number(s.files)
        .end_object();
  }
  w.end_array().end_object();
  return out;
}

}  // namespace scrivlane::agent
