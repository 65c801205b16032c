// The note commands through the application's dispatcher, on real folders.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "app/vault/tests/vault_fixture.h"

namespace scrivlane::vault {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

class NoteCommands : public testing::VaultTest {
 protected:
  // Opens a note and types `text` at its start, so that its session holds unsaved text.
  void open_and_type(const std::string& path, const std::string& text) {
    ok("doc_open", {{"path", path}});
    // The edit inserts text at offset 0 without replacing anything, leaving the session unsaved.
    ok("doc_edit", {{"path", path}, {"edits", {{{"start", 0}, {"end", 0}, {"insert", text}}}}});
  }
};

TEST_F(NoteCommands, CreateNamesNotesInTheRoot) {
  fs::remove_all(root);  // created on demand
  const struct {
    json::Value name;
    std::string rel;
  } cases[] = {
      {nullptr, "未命名.md"},
      {nullptr, "未命名 2.md"},
      {nullptr, "未命名 3.md"},
      {"  ../ideas/Plan.markdown ", "Plan.md"},
      {"Plan", "Plan 2.md"},
      {"a.MD", "a.MD.md"},
      {"...", "未命名 4.md"},
  };
  // Names are trimmed and cut to their last part, and ".markdown" becomes ".md". "a.MD" keeps its
  // extension and gains ".md", and "..." counts as no name. Each case runs after the ones before
  // it, so "Plan" finds Plan.md taken and the null names keep counting up.
  for (const auto& c : cases) {
    EXPECT_EQ(ok("note_create", {{"name", c.name}}), in_root(c.rel)) << c.name;
    EXPECT_TRUE(fs::is_regular_file(root / c.rel));
    EXPECT_EQ(fs::file_size(root / c.rel), 0u);
  }
  // Leaving out the key behaves like a null name and continues the numbering.
  EXPECT_EQ(ok("note_create", json::Value::object()), in_root("未命名 5.md")) << "a missing name is none";
  const std::string long_name(300, 'n');
  // 300 bytes is past the 255-byte limit the error names.
  EXPECT_EQ(error("note_create", {{"name", long_name}}), "新建笔记失败: 名称过长：文件名最多 255 字节");
}

// A write killed half-way (a note being created, imported or captured) left its temporary file:
// the next note made in that folder removes it, and leaves the files of writers still running.
TEST_F(NoteCommands, CreateRemovesTemporaryFilesOfEndedWriters) {
  // The child exits at once and waitpid reaps it, so its pid no longer names a running process.
  // getppid gives this test process's parent, which is still running.
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  fs::create_directories(root);
  // Temporary names carry the writer's pid, which decides whether the writer has ended and its
  // file may be removed.
  const std::string dead = ".Plan.md.scrivlane-tmp-" + std::to_string(ended) + "-0";
  const std::string running = ".Plan.md.scrivlane-tmp-" + std::to_string(::getppid()) + "-0";
  write_file(root / dead, std::string(83000, 'x'));
  write_file(root / running, "x");
  // Creating a note with a different name in the same folder is enough to trigger the cleanup.
  ok("note_create", {{"name", "Other"}});
  EXPECT_FALSE(fs::exists(root / dead));
  EXPECT_TRUE(fs::exists(root / running));
}

TEST_F(NoteCommands, RenameKeepsTheFolderAndTheSession) {
  write_file(root / "x/Plan.md", "plan");
  write_file(root / "x/Idea.md", "idea");
  write_file(root / "x/a.markdown", "a");
  // Renaming a note to its own name returns the same path. Because Idea.md is taken, "Idea" gives
  // "Idea 2.md", and a ".markdown" note becomes ".md".
  EXPECT_EQ(ok("note_rename", {{"path", in_root("x/Plan.md")}, {"name", "Plan"}}), in_root("x/Plan.md"));
  EXPECT_EQ(ok("note_rename", {{"path", in_root("x/Plan.md")}, {"name", "Idea"}}), in_root("x/Idea 2.md"));
  EXPECT_EQ(ok("note_rename", {{"path", in_root("x/a.markdown")}, {"name", "b"}}), in_root("x/b.md"));
  EXPECT_EQ(read_file(root / "x/Idea 2.md"), "plan");
  EXPECT_EQ(read_file(root / "x/Idea.md"), "idea");
  EXPECT_FALSE(fs::exists(root / "x/Plan.md"));

  open_and_type(in_root("x/Idea 2.md"), "new ");
  // The session follows the rename: the old path is no longer open, and saving at the new path
  // writes the typed "new " ahead of "plan".
  EXPECT_EQ(ok("note_rename", {{"path", in_root("x/Idea 2.md")}, {"name", "# Heading"}}), in_root("x/# Heading.md"));
  EXPECT_EQ(error("doc_save", {{"path", in_root("x/Idea 2.md")}}), "文档不在打开列表中");
  ok("doc_save", {{"path", in_root("x/# Heading.md")}});
  EXPECT_EQ(read_file(root / "x/# Heading.md"), "new plan");
  EXPECT_FALSE(fs::exists(root / "x/Idea 2.md"));
}

TEST_F(NoteCommands, RenameRefusals) {
  fs::create_directories(root / "folder");
  fs::create_directories(dir.path / "outside");
  write_file(dir.path / "outside/o.md", "o");
  const struct {
    std::string path;
    std::string text;
  } cases[] = {
      {(dir.path / "outside/o.md").string(), "重命名失败: 越权路径: " + (dir.path / "outside/o.md").string()},
      {in_root("../outside/o.md"), "重命名失败: 越权路径: " + in_root("../outside/o.md")},
      {root.string(), "重命名失败: 越权路径: " + root.string()},
      {in_root("folder"), "重命名失败: 越权路径: " + in_root("folder")},
      {in_root("gone.md"), "重命名失败: 文件读取失败: No such file or directory"},
  };
  // The path must be a file inside the root. Outside files, ".." escapes, the root and folders are
  // refused by path, while a missing file inside fails when it is read.
  for (const auto& c : cases) EXPECT_EQ(error("note_rename", {{"path", c.path}, {"name", "n"}}), c.text);
  // A name the file system refuses for its length (255 bytes) says so, for renames and new notes.
  write_file(root / "kept.md", "k");
  // Each "长" is three bytes in UTF-8, so 90 of them make 270 bytes, and 273 with ".md", past the
  // 255-byte limit.
  std::string chinese;
  for (int i = 0; i < 90; ++i) chinese += "长";
  EXPECT_EQ(error("note_rename", {{"path", in_root("kept.md")}, {"name", chinese}}), "重命名失败: 名称过长：文件名最多 255 字节");
  EXPECT_EQ(error("note_create", {{"name", chinese}}), "新建笔记失败: 名称过长：文件名最多 255 字节");
  EXPECT_TRUE(fs::exists(root / "kept.md"));
  EXPECT_TRUE(fs::exists(dir.path / "outside/o.md"));
  EXPECT_TRUE(fs::is_directory(root / "folder"));
  // The rename reserves its target name first; every refused case must leave no n.md behind.
  EXPECT_FALSE(fs::exists(root / "n.md")) << "no reserving file is left";
}

TEST_F(NoteCommands, MoveIntoFoldersWithTheSession) {
  write_file(root / "a/n.md", "n");
  write_file(root / "b/n.md", "other");
  // Moving a note into the folder that already holds it returns the same path.
  EXPECT_EQ(ok("note_move", {{"path", in_root("a/n.md")}, {"dest", "a"}}), in_root("a/n.md"));
  open_and_type(in_root("a/n.md"), "typed ");
  // b/n.md exists, so the moved note becomes "n 2.md". The unsaved session moves with it, as the
  // save below shows.
  EXPECT_EQ(ok("note_move", {{"path", in_root("a/n.md")}, {"dest", "b"}}), in_root("b/n 2.md"));
  EXPECT_EQ(read_file(root / "b/n.md"), "other");
  ok("doc_save", {{"path", in_root("b/n 2.md")}});
  EXPECT_EQ(read_file(root / "b/n 2.md"), "typed n");
  // Leading, trailing and doubled slashes are dropped from dest, and the missing folder b/c is
  // created.
  EXPECT_EQ(ok("note_move", {{"path", in_root("b/n 2.md")}, {"dest", "/b//c/"}}), in_root("b/c/n 2.md"));
  EXPECT_EQ(ok("note_move", {{"path", in_root("b/c/n 2.md")}, {"dest", ""}}), in_root("n 2.md"));
  EXPECT_EQ(error("doc_save", {{"path", in_root("b/c/n 2.md")}}), "文档不在打开列表中");
  ok("doc_save", {{"path", in_root("n 2.md")}});
}

TEST_F(NoteCommands, MoveRefusals) {
  write_file(root / "n.md", "n");
  write_file(root / "blocker", "a file where a folder should be");
  fs::create_directories(root / "folder");
  const struct {
    std::string path;
    std::string dest;
    std::string text;
  } cases[] = {
      {in_root("n.md"), "../x", "移动失败: 非法目录: ../x"},
      {in_root("n.md"), "b/./c", "移动失败: 非法目录: b/./c"},
      {in_root("folder"), "b", "移动失败: 越权路径: " + in_root("folder")},
      {in_root("gone.md"), "b", "移动失败: 越权路径: " + in_root("gone.md")},
      {(dir.path / "x.md").string(), "b", "移动失败: 越权路径: " + (dir.path / "x.md").string()},
      {in_root("n.md"), "blocker/sub", "移动失败: " + in_root("blocker/sub") + ": Not a directory"},
  };
  // dest must be a relative path without "." or ".." parts. path must be an existing note file
  // inside the root, so a folder and a missing file are both refused by path. A dest part that is
  // a file fails with the system's error.
  for (const auto& c : cases) EXPECT_EQ(error("note_move", {{"path", c.path}, {"dest", c.dest}}), c.text) << c.dest;
  EXPECT_EQ(read_file(root / "n.md"), "n");
}

TEST_F(NoteCommands, AdoptCopiesIntoTheRoot) {
  write_file(dir.path / "Report.txt", "report");
  write_file(dir.path / "x.md.md", "x");
  // The copy goes into the root with its extension replaced by ".md". Adopting the same file again
  // gets the next free name, and the source is left as it was.
  EXPECT_EQ(ok("note_adopt", {{"path", (dir.path / "Report.txt").string()}}), in_root("Report.md"));
  EXPECT_EQ(ok("note_adopt", {{"path", (dir.path / "Report.txt").string()}}), in_root("Report 2.md"));
  // A name that already ends in ".md" is kept as it is.
  EXPECT_EQ(ok("note_adopt", {{"path", (dir.path / "x.md.md").string()}}), in_root("x.md.md"));
  EXPECT_EQ(read_file(root / "Report 2.md"), "report");
  EXPECT_EQ(read_file(dir.path / "Report.txt"), "report");
  const std::string missing = (dir.path / "Missing.txt").string();
  // The target name is reserved before copying, and a failed copy removes it again.
  EXPECT_EQ(error("note_adopt", {{"path", missing}}), "收编文件失败: " + missing + ": No such file or directory");
  EXPECT_FALSE(fs::exists(root / "Missing.md")) << "the reserving file is removed";
}

TEST_F(NoteCommands, DeleteRemovesOneFileInsideTheRoot) {
  write_file(root / "n.md", "n");
  write_file(dir.path / "outside.md", "o");
  fs::create_directories(root / "folder");
  fs::create_symlink(root / "n.md", root / "link.md");
  // Deleting a link removes only the link.
  EXPECT_EQ(ok("note_delete", {{"path", in_root("link.md")}}), nullptr);
  EXPECT_TRUE(fs::exists(root / "n.md")) << "a link goes, not its target";
  EXPECT_EQ(ok("note_delete", {{"path", in_root("n.md")}}), nullptr);
  EXPECT_FALSE(fs::exists(root / "n.md"));
  const std::string outside = (dir.path / "outside.md").string();
  EXPECT_EQ(error("note_delete", {{"path", outside}}), "删除笔记失败: 越权路径: " + outside);
  EXPECT_TRUE(fs::exists(outside));
  // A folder inside the root passes the path check but fails with the system's error, as a missing
  // file does below.
  EXPECT_EQ(error("note_delete", {{"path", in_root("folder")}}), "删除笔记失败: " + in_root("folder") + ": Is a directory");
  EXPECT_EQ(error("note_delete", {{"path", in_root("gone.md")}}),
            "删除笔记失败: " + in_root("gone.md") + ": No such file or directory");
}

}  // namespace
}  // namespace scrivlane::vault
