/*
 * Registers three commands that read and change a shared agent store. They are the status query,
 * the capture on/off switch and the history import. The status query and the switch run on `Task`
 * and the import runs on `Blocking`. Switching on may first walk every transcript folder to record
 * a baseline. A change of the flag is mirrored into the process's capture switch and then saved.
 */
#include "app/agent/agent_commands.h"

#include "app/agent/capture.h"
#include "app/agent/sources.h"
#include "app/agent/status.h"
#include "app/vault/vault_error.h"
#include "app/vault/workspace_root.h"
#include "base/log.h"

namespace scrivlane {

namespace agent {
// The sole argument of agent_set_enabled.
struct EnabledArgs {
  bool enabled = false;
};
}  // namespace agent

// Describes EnabledArgs to the json layer: one field, read from and written to the key "enabled".
template <>
struct json::Record<agent::EnabledArgs> {
  static constexpr std::string_view name = "struct EnabledArgs";
  static constexpr auto fields = std::tuple{json::field("enabled", &agent::EnabledArgs::enabled)};
};

namespace agent {
namespace fs = std::filesystem;
namespace {

CommandReply agent_status(Shared<AgentStore>& store, const CommandContext&, NoArgs) {
  return status_json(status_of(store));
}

// The store is locked twice, with the folder walk between the two. The second lock compares the
// flag again, so a change made meanwhile by another call decides whether this one has anything
// left to do.
CommandReply agent_set_enabled(Shared<AgentStore>& shared, const CommandContext&, EnabledArgs args) {
  bool current = false;
  bool no_baseline = false;
  {
    const auto store = shared.lock();
    current = store->enabled;
    no_baseline = store->legacy.empty();
  }
  // The folder walk runs without the lock: a pass may hold it for long.
  std::vector<std::string> baseline;
  // A baseline is only gathered when switching off→on and the store has no legacy list yet.
  // Example: enabled=false, legacy empty, request true → walk. With a non-empty legacy list, the
  // existing baseline is kept and no walk happens.
  if (args.enabled && args.enabled != current && no_baseline) {
    for (const FoundTranscript& found : collect_all()) baseline.push_back(vault::path_text(found.path));
  }
  bool changed = false;
  {
    auto store = shared.lock();
    // If another call already set the same value between the two locks, `changed` stays false and
    // the walked baseline is dropped.
    if (store->enabled != args.enabled) {
      if (args.enabled && !baseline.empty()) store->legacy = std::move(baseline);
      store->enabled = args.enabled;
      changed = true;
    }
  }
  // Switch, save and log happen outside the lock and only on a real change. Asking for the current
  // value again just returns the status.
  if (changed) {
    set_capture(capture_switch(), args.enabled);
    save_store(shared);
    log::info(log::kAgent, std::string("对话收集开关: ") + (args.enabled ? "true" : "false"));
  }
  return status_json(status_of(shared));
}

CommandReply agent_import_history(Shared<AgentStore>& shared, const CommandContext&, NoArgs) {
  const auto root = vault::workspace_root();
  // Without a workspace root nothing is imported and the store is not saved.
  if (!root) return Err{vault::message(root.error())};
  const Captured captured = import_legacy(*root, shared);
  // Saved because import_legacy removes entries from the baseline and records offsets in the
  // store.
  save_store(shared);
  return captured_json(captured);
}

// "导入任务失败: {}"
std::string import_failure(std::string_view description) {
  return "导入任务失败: " + std::string(description);
}

}  // namespace

// The import gets import_failure, which builds its failure text from a description.
void register_agent_commands(CommandTable& table, SharedAgentStore store) {
  table.add<NoArgs>("agent_status", RunOn::Task, with_state(store, agent_status));
  table.add<EnabledArgs>("agent_set_enabled", RunOn::Task, with_state(store, agent_set_enabled));
  table.add<NoArgs>("agent_import_history", RunOn::Blocking, with_state(store, agent_import_history), import_failure);
}

}  // namespace agent
}  // namespace scrivlane
