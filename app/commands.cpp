/*
 * Builds the application's one command table, with each area registering its commands into it and
 * each command bound to the part of the shared state that area needs.
 */
#include "app/commands.h"

#include "app/agent/agent_commands.h"
#include "app/clip/clip_commands.h"
#include "app/export/export_commands.h"
#include "app/network/network_commands.h"
#include "app/session/document_commands.h"
#include "app/vault/vault_commands.h"

namespace scrivlane {
namespace {

// The native side offers no model backend of its own, whatever the arguments.
void register_app_commands(CommandTable& table) {
  // The reply is always the text false, returned inline whatever the context.
  table.add<NoArgs>("ai_capabilities", RunOn::Inline,
                    [](const CommandContext&, NoArgs) -> CommandReply { return std::string("false"); });
}

}  // namespace

CommandTable all_commands(const AppState& state) {
  CommandTable table;
  register_app_commands(table);
  // Document and vault commands both receive state.sessions, so they work on the same session
  // store.
  session::register_document_commands(table, state.sessions);
  vault::register_vault_commands(table, state.sessions);
  agent::register_agent_commands(table, state.agents);
  network::register_network_commands(table, state.network);
  // Export commands are registered with no state of their own.
  exporting::register_export_commands(table);
  clip::register_clip_commands(table, state.clips);
  return table;
}

}  // namespace scrivlane
