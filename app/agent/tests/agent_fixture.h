#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <string>
#include <string_view>

#include "app/agent/agent_commands.h"
#include "app/agent/sources.h"
#include "app/agent/store.h"
#include "app/command/dispatcher.h"
#include "app/vault/tests/vault_fixture.h"
#include "app/vault/workspace_root.h"
#include "base/json_value.h"
#include "tests/support/env_var.h"
#include "tests/support/temp_dir.h"

namespace scrivlane::agent::testing {

namespace fs = std::filesystem;
using vault::testing::read_file;
using vault::testing::write_file;

// 2026-03-01 09:15:02 UTC, 17:15:02 at UTC+8.
inline constexpr std::int64_t kMoment = 1772356502;

// Sets a file's modification time (links followed), in whole seconds since 1970.
inline void set_mtime(const fs::path& path, std::int64_t seconds) {
  const timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

inline const SourceDef& source(std::string_view id) {
  for (const SourceDef& s : kSources) {
    if (s.id == id) return s;
  }
  throw std::invalid_argument(std::string(id));
}

// One JSON line of a two-message Claude Code conversation, and more of the same kind.
inline std::string claude_line(std::string_view type, std::string_view text) {
  return json::Value{{"type", type}, {"sessionId", "s-1"}, {"message", {{"role", type}, {"content", text}}}}.dump() + "\n";
}

// One JSON line of a Codex message record.
inline std::string codex_line(std::string_view role, std::string_view text) {
  return json::Value{{"type", "response_item"},
                     {"payload", {{"type", "message"}, {"role", role}, {"content", {{{"type", "input_text"}, {"text", text}}}}}}}
             .dump() + "\n";
}

// A private HOME with the sources' folders in it, a private application-data folder (agent.json,
// workspace.json) and a workspace root, for each test.
class AgentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root);
    ASSERT_TRUE(vault::save_workspace_config(root));
  }

  // A transcript of `source` at `rel` below its folder, modified at `mtime`.
  fs::path transcript(std::string_view id, const fs::path& rel, std::string_view bytes, std::int64_t mtime = kMoment) {
    const fs::path path = home_join(source(id).rel_dir) / rel;
    write_file(path, bytes);
    set_mtime(path, mtime);
    return path;
  }

  // Runs a command to its reply, wherever the table runs it, and parses a successful one.
  json::Value ok(std::string_view name, json::Value args = json::Value::object()) {
    std::promise<CommandReply> reply;
    EXPECT_TRUE(dispatcher.invoke_handler(name, std::move(args), [&](CommandReply r) { reply.set_value(std::move(r)); }));
    const CommandReply answer = reply.get_future().get();
    EXPECT_TRUE(answer.ok()) << name << ": " << (answer.ok() ? "" : answer.error());
    return answer.ok() ? json::parse(*answer).value() : json::Value();
  }

  std::string note_text(const json::Value& rel) const { return read_file(root / rel.get<std::string>()); }

  const fs::path& log = vault::testing::log_file();  // installed before HOME changes
  scrivlane::testing::TempDir dir;
  scrivlane::testing::EnvVar home{"HOME", (dir.path / "home").string()};
  scrivlane::testing::EnvVar data{"XDG_DATA_HOME", (dir.path / "data").string()};
  fs::path root = dir.path / "notes";
  SharedAgentStore store = std::make_shared<Shared<AgentStore>>();
  Dispatcher dispatcher{[this] {
                          CommandTable table;
                          register_agent_commands(table, store);
                          return table;
                        }(),
                        nullptr};
};

}  // namespace scrivlane::agent::testing
