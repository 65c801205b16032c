// The workspace driven through scrivlane-cmd, one request at a time, as a page would: a note is
// created, edited and saved as a document, renamed and moved while open, and its folder moved;
// the session follows and the bytes on disk are checked at every step.
#include <gtest/gtest.h>

#include "app/vault/tests/vault_fixture.h"
#include "tests/support/cmd_tool.h"

namespace scrivlane::vault {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

using Tool = scrivlane::testing::CmdTool;

using ThroughTheTool = testing::VaultTest;

TEST_F(ThroughTheTool, AnOpenNoteFollowsRenamesAndMoves) {
  Tool tool(SCRIVLANE_CMD);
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
