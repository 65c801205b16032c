#pragma once

#include <memory>

#include "app/agent/store.h"
#include "app/clip/clip_state.h"
#include "app/network/network_state.h"
#include "app/session/sessions.h"
#include "base/shared.h"

namespace scrivlane {

// The state every command shares. Created once and never replaced; the handles are reference
// counted so that work outliving a command (a pool task, a background thread) keeps its own.
struct AppState {
  std::shared_ptr<Shared<session::Sessions>> sessions = std::make_shared<Shared<session::Sessions>>();
  // The capture store; start-up replaces its contents once, before the capture thread starts.
  agent::SharedAgentStore agents = std::make_shared<Shared<agent::AgentStore>>();
  // The usage reports' throttle and anonymous id, and where reports and the update check go.
  std::shared_ptr<network::NetworkState> network =
      std::make_shared<network::NetworkState>(network::configured_endpoints());
  // The web clipper's waiting probes and the shell's probe windows.
  std::shared_ptr<clip::ClipState> clips = std::make_shared<clip::ClipState>();
};

}  // namespace scrivlane
