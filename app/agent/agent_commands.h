#pragma once

#include "app/agent/store.h"
#include "app/command/command_table.h"

namespace scrivlane::agent {

// agent_status, agent_set_enabled {enabled} and agent_import_history, on the process's capture switch.
void register_agent_commands(CommandTable& table, SharedAgentStore store);

}  // namespace scrivlane::agent
