#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app/agent/store.h"

namespace scrivlane::agent {

// One source as the settings screen shows it.
struct AgentSource {
  std::string_view key;
  std::string_view name;
  bool ready = false;       // its transcript folder exists
  std::size_t files = 0;    // transcripts found under it
};

// The answer of agent_status and agent_set_enabled.
struct AgentStatus {
  bool enabled = false;
  bool ready = false;  // some source is ready
  // No source ready: 0. Capture on: the baseline entries that still exist (what the history import
  // would convert). Capture off: the transcripts that have grown beyond their recorded size.
  std::size_t pending = 0;
  std::vector<AgentSource> sources;  // always all four, in table order
};

// Copies the store under its lock, then walks every source folder without it; nothing is cached.
AgentStatus status_of(Shared<AgentStore>& store);

// {"enabled":…,"ready":…,"pending":…,"sources":[{"key":…,"name":…,"ready":…,"files":…},…]}
std::string status_json(const AgentStatus& status);

}  // namespace scrivlane::agent
