#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>

#include "app/command/dispatcher.h"
#include "app/session/document_commands.h"
#include "app/vault/vault_commands.h"
#include "app/vault/workspace_root.h"
#include "base/json_value.h"
#include "base/log.h"
#include "tests/support/temp_dir.h"

namespace scrivlane::vault::testing {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The workspace commands with the document commands they move sessions for, as the application has them.
inline CommandTable workspace_and_document_commands(const session::SharedSessions& sessions) {
  CommandTable table;
  session::register_document_commands(table, sessions);
  register_vault_commands(table, sessions);
  return table;
}

// The file that receives every line logged from the first call on (the process has one logger).
inline const fs::path& log_file() {
  static const fs::path path = [] {
    const fs::path p = fs::path(std::getenv("HOME")) / "vault-test.log";
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    (void)log::install(std::make_unique<log::Logger>(log::parse_filter("", log::Level::Info), false, UniqueFd(fd)));
    return p;
  }();
  return path;
}

// A workspace root in a fresh temporary folder, stored in workspace.json, and the application's
// own dispatcher to call the commands through.
class VaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root);
    ASSERT_TRUE(save_workspace_config(root));
  }
  void TearDown() override { fs::remove(workspace_config_path().value()); }

  // Runs a command to its reply, wherever the table runs it. A command that does not answer within
  // a minute fails the test rather than hanging it.
  CommandReply call(std::string_view name, json::Value args = json::Value::object()) {
    auto reply = std::make_shared<std::promise<CommandReply>>();
    auto answer = reply->get_future();
    const bool served =
        dispatcher.invoke_handler(name, std::move(args), [reply](CommandReply r) { reply->set_value(std::move(r)); });
    if (!served) return Err{"not served: " + std::string(name)};
    if (answer.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
      ADD_FAILURE() << name << " did not answer";
      return Err{"no answer"};
    }
    return answer.get();
  }
  // The reply of a command expected to succeed, parsed.
  json::Value ok(std::string_view name, json::Value args = json::Value::object()) {
    const CommandReply reply = call(name, std::move(args));
    EXPECT_TRUE(reply.ok()) << name << ": " << (reply.ok() ? "" : reply.error());
    return reply.ok() ? json::parse(*reply).value() : json::Value();
  }
  // The error text of a command expected to fail.
  std::string error(std::string_view name, json::Value args) {
    const CommandReply reply = call(name, std::move(args));
    EXPECT_FALSE(reply.ok()) << name << " answered " << (reply.ok() ? *reply : "");
    return reply.ok() ? std::string() : reply.error();
  }
  std::string in_root(std::string_view rel) const { return (root / rel).string(); }

  scrivlane::testing::TempDir dir{scrivlane::testing::home()};
  fs::path root = dir.path / "w";
  session::SharedSessions sessions = std::make_shared<Shared<session::Sessions>>();
  Dispatcher dispatcher{workspace_and_document_commands(sessions), nullptr};
};

}  // namespace scrivlane::vault::testing
