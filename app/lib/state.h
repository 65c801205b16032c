#pragma once

#include <future>
#include <map>
#include <memory>
#include <string>

#include "app/lib/shared.h"
#include "app/session/sessions.h"

namespace scrivlane {

// The agent-capture store; it gets its fields when capture lands.
struct AgentStore {};

// The state every command shares. Created once and never replaced; the handles are reference
// counted so that work outliving a command (a pool task, a background thread) keeps its own.
struct AppState {
  std::shared_ptr<Shared<session::Sessions>> sessions = std::make_shared<Shared<session::Sessions>>();
  std::shared_ptr<Shared<AgentStore>> agents = std::make_shared<Shared<AgentStore>>();
  // Pending clip probes: probe id -> the one-shot channel that carries the clipped text back.
  Shared<std::map<std::string, std::promise<std::string>>> clips;
};

}  // namespace scrivlane
