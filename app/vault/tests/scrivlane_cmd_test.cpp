// The workspace driven through scrivlane-cmd, one request at a time, as a page would: a note is
// created, edited and saved as a document, renamed and moved while open, and its folder moved;
// the session follows and the bytes on disk are checked at every step.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

#include "app/vault/tests/vault_fixture.h"

namespace scrivlane::vault {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

// scrivlane-cmd on a pair of pipes.
class Tool {
 public:
  Tool() {
    int in[2];
    int out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close(in[1]);
      ::close(out[0]);
      ::execl(SCRIVLANE_CMD, SCRIVLANE_CMD, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_ = ::fdopen(in[1], "w");
    from_ = ::fdopen(out[0], "r");
  }
  ~Tool() {
    std::fclose(to_);  // end of input: the tool exits
    std::fclose(from_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  Tool(const Tool&) = delete;
  Tool& operator=(const Tool&) = delete;

  // Sends one request and waits for its reply; events on the way are skipped.
  json::Value request(const std::string& cmd, json::Value args) {
    const std::string line = json::Value{{"cmd", cmd}, {"args", std::move(args)}}.dump() + "\n";
    std::fputs(line.c_str(), to_);
    std::fflush(to_);
    const std::uint64_t seq = next_seq_++;
    char* buffer = nullptr;
    std::size_t size = 0;
    json::Value reply;
    while (::getline(&buffer, &size, from_) > 0) {
      json::Value parsed = json::parse(buffer).value();
      if (parsed.contains("seq") && parsed["seq"] == seq) {
        reply = std::move(parsed);
        break;
      }
    }
    std::free(buffer);
    return reply;
  }
  json::Value ok(const std::string& cmd, json::Value args) {
    json::Value reply = request(cmd, std::move(args));
    EXPECT_TRUE(reply.contains("ok")) << cmd << ": " << reply.dump();
    return reply["ok"];
  }

 private:
  pid_t pid_ = -1;
  std::FILE* to_ = nullptr;
  std::FILE* from_ = nullptr;
  std::uint64_t next_seq_ = 0;
};

using ThroughTheTool = testing::VaultTest;

TEST_F(ThroughTheTool, AnOpenNoteFollowsRenamesAndMoves) {
  Tool tool;
  const fs::path w = dir.path / "notes";
  EXPECT_EQ(tool.ok("workspace_set", {{"path", w.string()}}), w.string());

  const std::string draft = tool.ok("note_create", {{"name", "Draft"}});
  EXPECT_EQ(draft, (w / "Draft.md").string());
  EXPECT_EQ(read_file(draft), "");

  std::string text;
  // Types at the end of the open note and saves it; the file must then hold the whole text.
  const auto type_and_save = [&](const std::string& path, const std::string& typed) {
    tool.ok("doc_edit", {{"path", path}, {"edits", {{{"start", text.size()}, {"end", text.size()}, {"insert", typed}}}}});
    text += typed;
    EXPECT_EQ(tool.ok("doc_save", {{"path", path}}), nullptr);
    EXPECT_EQ(read_file(path), text) << path;
  };
  tool.ok("doc_open", {{"path", draft}});
  type_and_save(draft, "# Plan\n\nfirst\n");

  const std::string plan = tool.ok("note_rename", {{"path", draft}, {"name", "Plan"}});
  EXPECT_EQ(plan, (w / "Plan.md").string());
  EXPECT_FALSE(fs::exists(draft));
  EXPECT_EQ(read_file(plan), text);
  type_and_save(plan, "second\n");

  EXPECT_EQ(tool.ok("folder_create", {{"name", "Projects"}}), (w / "Projects").string());
  const std::string moved = tool.ok("note_move", {{"path", plan}, {"dest", "Projects"}});
  EXPECT_EQ(moved, (w / "Projects/Plan.md").string());
  type_and_save(moved, "third\n");

  EXPECT_EQ(tool.request("folder_move", {{"path", (w / "Projects").string()}, {"dest", "Archive"}})["error"],
            "移动失败: " + (w / "Projects").string() + ": No such file or directory");
  EXPECT_EQ(read_file(moved), text) << "a failed move leaves the note where it was";
  tool.ok("folder_create", {{"name", "Archive"}});
  EXPECT_EQ(tool.ok("folder_move", {{"path", (w / "Projects").string()}, {"dest", "Archive"}}),
            (w / "Archive/Projects").string());
  const std::string final_path = (w / "Archive/Projects/Plan.md").string();
  type_and_save(final_path, "fourth\n");
  EXPECT_EQ(tool.request("doc_save", {{"path", moved}})["error"], "文档不在打开列表中");

  const json::Value listing = tool.ok("vault_list", json::Value::object());
  std::vector<std::string> rels;
  for (const auto& entry : listing) rels.push_back(entry["rel"]);
  EXPECT_EQ(rels, (std::vector<std::string>{"Archive", "Archive/Projects", "Archive/Projects/Plan.md"}));
}

}  // namespace
}  // namespace scrivlane::vault
