// The agent commands through scrivlane-cmd, on a temporary HOME holding transcripts of all four
// sources, across restarts of the tool as across restarts of the application.
#include <gtest/gtest.h>

#include <optional>

#include "app/agent/tests/agent_fixture.h"
#include "tests/support/cmd_tool.h"

namespace scrivlane::agent {
namespace {

using namespace testing;
using scrivlane::testing::CmdTool;

// Runs the commands through the scrivlane-cmd executable; fixture copies a file from
// tests/fixtures into a source's transcript folder at rel and returns its path.
class ThroughTheTool : public AgentTest {
 protected:
  fs::path fixture(std::string_view id, const char* name, const fs::path& rel) {
    return transcript(id, rel, read_file(fs::path("tests/fixtures") / name));
  }
};

TEST_F(ThroughTheTool, StatusSwitchAndHistoryImportForEverySource) {
  // One transcript for each of the four sources; the Claude Code path is kept to check the
  // baseline order below.
  const fs::path claude = fixture("claude", "claude_code.jsonl", "-home-mei-src-ledger/5f1c7a2e.jsonl");
  fixture("qoder", "qoder.jsonl", "-Users-lin-work-site/qs-01.jsonl");
  fixture("openclaw", "openclaw.jsonl", "main/sessions/oc-7781.jsonl");
  fixture("codex", "codex.jsonl", "2026/03/01/rollout-2026-03-01T09-10-00-0199a2b4.jsonl");
  // A file without the .jsonl ending under the Codex folder must not count, so each source still
  // reports one file.
  write_file(home_join(".codex/sessions/2026/03/01/notes.txt"), "not a transcript");

  {
    // Scoped so that the tool has exited, with status 0, before agent.json is read straight from
    // disk below.
    CmdTool tool(SCRIVLANE_CMD);
    json::Value status = tool.ok("agent_status");
    EXPECT_EQ(status["enabled"], false);
    EXPECT_EQ(status["ready"], true);
    EXPECT_EQ(status["pending"], 4) << "capture off: every transcript not yet recorded";
    for (const auto& s : status["sources"]) EXPECT_EQ(s["files"], 1) << s;

    status = tool.ok("agent_set_enabled", {{"enabled", true}});
    EXPECT_EQ(status["enabled"], true);
    EXPECT_EQ(status["pending"], 4) << "capture on: the baseline";
    // A string where a boolean is expected is refused, and the full error text is compared.
    EXPECT_EQ(tool.request("agent_set_enabled", {{"enabled", "yes"}})["error"],
              "invalid args `enabled` for command `agent_set_enabled`: invalid type: string \"yes\", expected a boolean");
    EXPECT_EQ(tool.finish(), 0);
  }
  // Read from disk, not through the tool, to see what the first run saved.
  const AgentStore saved = decode_store(read_file(store_path().value())).value();
  EXPECT_TRUE(saved.enabled);
  ASSERT_EQ(saved.legacy.size(), 4u);
  EXPECT_EQ(saved.legacy[0], claude.string()) << "the baseline in table order";

  // A new start finds the switch on and the baseline kept; the import converts it in that order.
  CmdTool tool(SCRIVLANE_CMD);
  EXPECT_EQ(tool.ok("agent_status")["enabled"], true);
  // The notes come out in baseline order, one per source under AgentChat/<source name>/<date>/.
  const json::Value imported = tool.ok("agent_import_history")["notes"];
  EXPECT_EQ(imported, json::parse(R"([
      "AgentChat/Claude Code/2026-03-01/Fix- build-test- 171502.md",
      "AgentChat/Qoder/2026-03-01/对话 171502.md",
      "AgentChat/OpenClaw/2026-03-01/对话 171502.md",
      "AgentChat/Codex/2026-03-01/对话 171502.md"])").value());
  // The Codex note is compared byte for byte with the expected Markdown fixture.
  EXPECT_EQ(note_text(imported[3]), read_file("tests/fixtures/codex.md"));
  EXPECT_EQ(tool.ok("agent_status")["pending"], 0);
  // Nothing is left to import: no notes and no failures.
  EXPECT_EQ(tool.ok("agent_import_history"), (json::Value{{"notes", json::Value::array()}, {"failed", 0}}));
  EXPECT_EQ(tool.ok("agent_set_enabled", {{"enabled", false}})["pending"], 0) << "capture off: all recorded";
  EXPECT_EQ(tool.finish(), 0);
}

TEST_F(ThroughTheTool, TheCaptureThreadDoesNotHoldTheToolBack) {
  // Capture is on from the start, so the tool starts its capture thread when it launches.
  save_store(AgentStore{true, {}, {}, {}});
  CmdTool tool(SCRIVLANE_CMD);
  EXPECT_EQ(tool.ok("agent_status")["enabled"], true);
  EXPECT_EQ(tool.finish(), 0) << "exits at the end of its input while the thread sleeps";
}

// The workspace folder, or its parent, not made yet: it is made as a save makes it.
TEST_F(ThroughTheTool, TheWorkspaceFolderANoteNeedsIsMade) {
  fixture("claude", "claude_code.jsonl", "p/a.jsonl");
  // Without the workspace config the notes go under the default root, which each case below
  // derives.
  fs::remove(vault::workspace_config_path().value());  // the default root, then
  const fs::path linked_documents = dir.path / "elsewhere/docs";
  fs::create_directories(linked_documents);
  struct Case {
    const char* name;
    std::optional<std::string> documents;  // XDG_DOCUMENTS_DIR
    fs::path root;
  };
  // Each case names the root the note is expected under: from XDG_DOCUMENTS_DIR when set, else
  // from ~/Documents.
  const Case cases[] = {
      {"XDG_DOCUMENTS_DIR names a folder that does not exist", (dir.path / "no/such/docs").string(),
       dir.path / "no/such/docs/scrivlane"},
      {"~/Documents is a link to a folder without scrivlane/", std::nullopt, home_join("Documents/scrivlane")},
  };
  // The Documents link exists in both cases; in the first, XDG_DOCUMENTS_DIR is used instead.
  fs::create_directory_symlink(linked_documents, home_join("Documents"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Sets XDG_DOCUMENTS_DIR for this case, or unsets it when the case holds nullopt.
    const scrivlane::testing::EnvVar documents("XDG_DOCUMENTS_DIR", c.documents);
    // Back to the default store, with capture off and no baseline, so that switching on counts the
    // one transcript as pending in each case.
    save_store(AgentStore{});
    CmdTool tool(SCRIVLANE_CMD);
    EXPECT_EQ(tool.ok("agent_set_enabled", {{"enabled", true}})["pending"], 1);
    const json::Value imported = tool.ok("agent_import_history");
    EXPECT_EQ(imported["failed"], 0);
    ASSERT_EQ(imported["notes"].size(), 1u);
    // The note path is relative to the root, which the import had to create.
    EXPECT_EQ(read_file(c.root / imported["notes"][0].get<std::string>()), read_file("tests/fixtures/claude_code.md"));
    EXPECT_EQ(tool.ok("agent_status")["pending"], 0);
  }
}

}  // namespace
}  // namespace scrivlane::agent
