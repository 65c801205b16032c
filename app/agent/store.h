#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/shared.h"

namespace scrivlane::agent {

// A note capture wrote: the transcript it came from and the SHA-256 of the bytes written. A
// capture replaces a note of that name only while it holds those bytes and came from the same
// transcript: never a note the user edited since, nor another transcript's.
struct CapturedNote {
  std::string transcript;
  std::string digest;
};

// What capture remembers, in memory behind one mutex and on disk as agent.json.
// Paths are full transcript paths as text (ill-formed UTF-8 as U+FFFD), compared byte for byte.
struct AgentStore {
  bool enabled = false;
  // Each converted transcript's size at its last conversion; it is converted again only once it
  // has grown beyond that.
  std::map<std::string, std::uint64_t> offsets;
  // The baseline: transcripts that existed when capture was switched on while this was empty. The
  // capture thread never converts them; the history import converts them once and empties it.
  std::vector<std::string> legacy;
  // The latest note written of each transcript, by full path as text. Files of older builds have none.
  std::map<std::string, CapturedNote> notes;
};

// One store per process, shared by the capture thread and the agent commands. Its lock is held
// only to copy or change the record, never across file I/O, so a hung file system can hold no one
// waiting for it.
using SharedAgentStore = std::shared_ptr<Shared<AgentStore>>;

// agent.json in the application-data folder, or "应用数据目录不可用: {}".
Result<std::filesystem::path, std::string> store_path();

// Compact JSON, keys in the order enabled, offsets, legacy, notes
// ({"{note path}":{"transcript":…,"digest":…}}).
std::string encode_store(const AgentStore& store);
// `enabled` and `offsets` are required, `legacy` and `notes` may be missing, unknown keys are
// ignored and a repeated key is refused ("duplicate field `enabled`").
Result<AgentStore, std::string> decode_store(std::string_view text);

// Writes agent.json atomically, creating its folder. Failures are logged, never returned: the
// in-memory store stays as it is and the next save writes it whole.
void save_store(const AgentStore& store);
// The shared store as it is now: saves are made one at a time, each copying the store (under its
// lock, briefly) once its turn comes and writing without the lock, so the file always ends with
// the latest state and two threads never write it at once.
void save_store(Shared<AgentStore>& store);

// The store as start-up reads it: the default store when agent.json cannot be found or read, the
// same with a warning when it does not parse (the file is left as it is).
AgentStore load_store();

}  // namespace scrivlane::agent
