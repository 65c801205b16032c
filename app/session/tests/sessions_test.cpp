/*
 * Tests Sessions, which keys open documents by the spelling of their path rather than by the file
 * they reach. The tests cover these behaviours: errors name their cause and change nothing; front
 * matter never appears in the block list; and edit outcomes carry HTML only for blocks the page
 * lacks. The session's on_page set must match its blocks, and random edits must keep a Preview
 * equal to a fresh open. Folder renames must move sessions, and a file's line-break style must
 * survive a save. Each test gets its own temporary folder and an empty Sessions.
 */
#include "app/session/sessions.h"

#include <gtest/gtest.h>

#include <random>

#include "app/session/highlight.h"
#include "app/session/tests/session_fixture.h"

namespace scrivlane::session {
namespace {

namespace fs = std::filesystem;
using testing::open_doc;
using testing::save;
using testing::Preview;
using testing::read_file;
using testing::write_file;

struct SessionsTest : ::testing::Test {
  scrivlane::testing::TempDir dir;
  Sessions sessions;

  fs::path file(const std::string& name, std::string_view bytes) {
    const fs::path path = dir.path / name;
    write_file(path, bytes);
    return path;
  }
  // A success becomes "<ok>", so an EXPECT_EQ against a message prints the real outcome either
  // way.
  std::string error_of(const auto& result) { return result ? std::string("<ok>") : message(result.error()); }
};

TEST_F(SessionsTest, ReopeningAnyEqualSpellingReturnsTheLiveSession) {
  const fs::path path = file("a.md", "# A\n\ntext\n");
  const std::string spelled = path.string();
  ASSERT_TRUE(open_doc(sessions, path));
  ASSERT_TRUE(sessions.edit(path, {Edit{0, 0, "new "}}));
  write_file(path, "changed on disk\n");
  const std::string dir_text = dir.path.string();
  // A doubled slash, a "./", a trailing slash and the original spelling all find the one session,
  // which shows the unsaved edit and not the disk text.
  for (const std::string& other : {dir_text + "//a.md", dir_text + "/./a.md", dir_text + "/a.md/", spelled}) {
    auto snapshot = open_doc(sessions, other);
    ASSERT_TRUE(snapshot) << other;
    EXPECT_EQ(snapshot->text, "new # A\n\ntext\n") << other;
    EXPECT_EQ(snapshot->path, spelled) << other;
  }
  EXPECT_EQ(sessions.size(), 1u);

  // A different path to the same file is a different session.
  fs::create_directory(dir.path / "sub");
  // The symlink and "sub/../a.md" are different spellings, so each opens a new session that reads
  // the disk.
  fs::create_symlink(path, dir.path / "link.md");
  ASSERT_TRUE(open_doc(sessions, dir.path / "link.md"));
  ASSERT_TRUE(open_doc(sessions, dir.path / "sub/../a.md"));
  EXPECT_EQ(sessions.size(), 3u);
  EXPECT_EQ(open_doc(sessions, dir.path / "link.md")->text, "changed on disk\n");
}

TEST_F(SessionsTest, FailuresNameTheCauseAndChangeNothing) {
  // The byte 0xC3 must be followed by a continuation byte, and '(' is not one, so opening fails as
  // invalid UTF-8.
  const fs::path bad = file("bad.md", "ok \xC3\x28 not");
  EXPECT_EQ(error_of(open_doc(sessions, bad)), "文件不是合法 UTF-8 文本");
  EXPECT_EQ(error_of(open_doc(sessions, dir.path / "missing.md")), "文件读取失败: No such file or directory");
  EXPECT_EQ(error_of(open_doc(sessions, dir.path)), "文件读取失败: Is a directory");
  EXPECT_EQ(sessions.size(), 0u);
  EXPECT_EQ(error_of(sessions.edit(bad, {})), "文档不在打开列表中");
  EXPECT_EQ(error_of(save(sessions, bad)), "文档不在打开列表中");
  // Closing a path that was never opened must simply return.
  sessions.close(bad);

  const fs::path path = file("a.md", "0123456789\n");
  ASSERT_TRUE(open_doc(sessions, path));
  // The batch is in ascending start order (0, then 3), which the descending-order rule rejects.
  EXPECT_EQ(error_of(sessions.edit(path, {Edit{0, 1, "x"}, Edit{3, 4, "y"}})), "编辑批次必须按 start 降序且互不重叠");
  // "0123456789\n" is 11 UTF-16 units, so offset 12 lies past the end.
  EXPECT_EQ(error_of(sessions.edit(path, {Edit{12, 12, "x"}})), "编辑位置越界: 12..12，文档 UTF-16 长度 11");
  ASSERT_TRUE(save(sessions, path));
  // Both rejected batches left the text as it was.
  EXPECT_EQ(read_file(path), "0123456789\n");
  fs::remove(path);
  fs::create_directory(path);  // a folder where the file was: the atomic rename must fail
  EXPECT_TRUE(error_of(save(sessions, path)).starts_with("文件写入失败: ")) << error_of(save(sessions, path));
}

TEST_F(SessionsTest, FrontMatterIsNeverSent) {
  const fs::path path = file("fm.md", "---\ntitle: x\n---\n\n# Head\n\nbody\n");
  auto snapshot = open_doc(sessions, path);
  ASSERT_TRUE(snapshot);
  // The front matter is 4 + 9 + 4 = 17 bytes, and no block may start before it.
  const std::size_t frontmatter_end = std::string("---\ntitle: x\n---\n").size();
  ASSERT_FALSE(snapshot->blocks.empty());
  for (const BlockView& b : snapshot->blocks) EXPECT_GE(b.start, frontmatter_end);
  const std::size_t shown = snapshot->blocks.size();

  // Inside the front matter only: the list keeps its blocks and nothing is dirty.
  auto inside = sessions.edit(path, {Edit{11, 12, "y"}});
  ASSERT_TRUE(inside);
  EXPECT_EQ(inside->blocks.size(), shown);
  for (const BlockView& b : inside->blocks) EXPECT_FALSE(b.html) << b.id;

  // "***" renders like the "---" it replaces, so no block id changes; but the front matter is
  // gone, and the page never had the HTML of the blocks that were in it, so they carry it now.
  Preview preview;
  preview.apply(snapshot->blocks);
  // Replacing the opening "---" ends the front matter, so the former front-matter lines become
  // blocks starting at 0.
  auto opened = sessions.edit(path, {Edit{0, 3, "***"}});
  ASSERT_TRUE(opened);
  // Preview::apply throws from html.at when a block has null HTML that the page never received, so
  // no throw means the new blocks carried their HTML.
  ASSERT_NO_THROW(preview.apply(opened->blocks));
  EXPECT_EQ(opened->blocks.front().start, 0u);
  EXPECT_TRUE(opened->blocks.front().html);
}

TEST_F(SessionsTest, AnEmptyBatchListsEveryBlockWithoutHtml) {
  const fs::path path = file("a.md", "# A\n\nb\n\n```js\nlet x = 1;\n```\n");
  auto snapshot = open_doc(sessions, path);
  // An empty batch still lists every block with its offsets, but it sends no HTML and is not
  // marked full.
  auto outcome = sessions.edit(path, {});
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(outcome->full);
  ASSERT_EQ(outcome->blocks.size(), snapshot->blocks.size());
  for (std::size_t i = 0; i < outcome->blocks.size(); ++i) {
    BlockView expected = snapshot->blocks[i];
    expected.html.reset();
    EXPECT_EQ(outcome->blocks[i], expected);
  }
  EXPECT_EQ(snapshot->css_dark, dark_css());
  EXPECT_FALSE(snapshot->css_dark.empty());
  // The last block is the js code block, and its HTML contains the highlighter's "tok-" classes.
  EXPECT_NE(snapshot->blocks.back().html->find("tok-"), std::string::npos) << *snapshot->blocks.back().html;
}

TEST_F(SessionsTest, TheSessionKnowsExactlyTheBlocksOnThePage) {
  const fs::path path = file("a.md", "one\n\ntwo\n\nthree\n\nfour\n\nfive\n");
  ASSERT_TRUE(open_doc(sessions, path));
  Session& session = *sessions.find(path);
  // on_page holds the id of each block whose HTML the page already has.
  ASSERT_EQ(session.on_page.size(), 5u);
  const std::uint64_t deleted_id = session.doc.blocks[2].id;
  const std::uint64_t kept_id = session.doc.blocks[0].id;  // outside the re-parsed window
  // The paragraphs start at 0, 5, 10, 17 and 22, so 10..17 is exactly "three\n\n".
  auto outcome = sessions.edit(path, {Edit{10, 17, ""}});  // deletes "three\n\n"
  ASSERT_TRUE(outcome);
  ASSERT_EQ(session.doc.blocks.size(), 4u);
  EXPECT_EQ(session.on_page.size(), 4u);
  for (const md::Block& b : session.doc.blocks) EXPECT_TRUE(session.on_page.contains(b.id));
  EXPECT_FALSE(session.on_page.contains(deleted_id));
  EXPECT_EQ(session.doc.blocks[0].id, kept_id);
  EXPECT_FALSE(outcome->blocks[0].html);  // the page keeps what it has: not rendered or sent again
}

TEST_F(SessionsTest, RandomEditsKeepThePreviewEqualToAFreshOpen) {
  const std::string start = "---\na: b\n---\n\n# Title\n\n```py\nx = 1\n```\n\n- a\n- b\n\n> q\n\npara\n";
  const fs::path path = file("r.md", start);
  const char* snippets[] = {"x", "\n", "\n\n", "# ", "- ", "> ", "```", "---\n", "    ", "中", "😀", "`"};
  // The fixed seed makes any failing step reproducible.
  std::mt19937 rng(7);
  Preview preview;
  preview.apply(open_doc(sessions, path)->blocks);
  for (int step = 0; step < 300; ++step) {
    Session& session = *sessions.find(path);
    const std::uint64_t len = session.rope.rope().len_utf16();
    std::uint64_t a = std::uniform_int_distribution<std::uint64_t>(0, len)(rng);
    // `a` falls in 0..len and `b` lies up to 6 units further, clamped to len; two draws in three
    // insert a snippet, and the third only deletes.
    std::uint64_t b = std::min<std::uint64_t>(len, a + std::uniform_int_distribution<std::uint64_t>(0, 6)(rng));
    std::string insert = std::uniform_int_distribution<int>(0, 2)(rng) ? snippets[rng() % std::size(snippets)] : "";
    auto outcome = sessions.edit(path, {Edit{a, b, insert}});
    ASSERT_TRUE(outcome);
    ASSERT_NO_THROW(preview.apply(outcome->blocks)) << "step " << step;

    // A new Sessions that opens a copy of the current text is the reference, and the preview built
    // only from edit outcomes must match it block for block.
    Sessions fresh_sessions;
    const fs::path copy = dir.path / "copy.md";
    write_file(copy, session.rope.text());
    auto fresh = open_doc(fresh_sessions, copy);
    ASSERT_TRUE(fresh);
    ASSERT_EQ(preview.rendered(), testing::htmls(fresh->blocks)) << "step " << step << "\n" << session.rope.text();
  }
}

TEST_F(SessionsTest, FolderMovesFollowTheFiles) {
  Sessions moved;
  fs::create_directories(dir.path / "w/a/x");
  const fs::path inner = file("w/a/x/n.md", "n\n");
  const fs::path beside = file("w/ab.md", "ab\n");
  ASSERT_TRUE(open_doc(moved, dir.path / "w/a//x/n.md"));
  ASSERT_TRUE(open_doc(moved, beside));
  // The session opened as "w/a//x/n.md" moves too, while w/ab.md shares the "w/a" string prefix
  // but not the folder, so it stays.
  moved.rekey_folder(dir.path / "w/a", dir.path / "w/b");
  ASSERT_NE(moved.find(dir.path / "w/b/x/n.md"), nullptr);
  EXPECT_EQ(moved.find(dir.path / "w/b/x/n.md")->path, dir.path / "w/b/x/n.md");
  EXPECT_FALSE(moved.contains(inner));
  EXPECT_EQ(moved.find(beside)->path, beside);
}

TEST_F(SessionsTest, LineBreaksOfTheFileAreKept) {
  const struct {
    std::string on_disk;
    std::vector<Edit> edits;  // in the editor's offsets, where every line break is one unit
    std::string session_text;
    std::string saved;
  } cases[] = {
      {"# A\r\n\r\nb\r\n", {Edit{6, 6, "c\nd"}}, "# A\n\nbc\nd\n", "# A\r\n\r\nbc\r\nd\r\n"},
      {"a\rb\r", {Edit{4, 4, "c"}, Edit{1, 2, "\r\n\r"}}, "a\n\nb\nc", "a\r\rb\rc"},
      {"a\r\nb\r\nc\n", {Edit{5, 5, "!"}}, "a\nb\nc!\n", "a\r\nb\r\nc!\r\n"},
  };
  for (const auto& c : cases) {
    const fs::path path = file("eol.md", c.on_disk);
    ASSERT_EQ(open_doc(sessions, path)->text, to_lf(c.on_disk));
    ASSERT_TRUE(sessions.edit(path, c.edits));
    EXPECT_EQ(sessions.find(path)->rope.text(), c.session_text);
    ASSERT_TRUE(save(sessions, path));
    EXPECT_EQ(read_file(path), c.saved);
    // Closing lets the next case reopen eol.md from disk instead of finding the live session.
    sessions.close(path);
  }
}

}  // namespace
}  // namespace scrivlane::session
