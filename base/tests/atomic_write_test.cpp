/*
 * Tests write_atomic, copy_atomic and the temporary-name helpers on real files in a fresh
 * temporary folder. They check how temporary names are formed, counted and cut to fit, and that
 * the target is replaced by a new file rather than written through. They also check that pieces
 * join in order, that failures leave nothing behind, and that removing stale temporaries touches
 * only the named file's own. Most tests end by listing the folder, where a leftover temporary
 * would show up as an extra entry.
 */
#include "base/atomic_write.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "base/file.h"
#include "base/utf8.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace scrivlane {
namespace {

using testing::read_file;
using testing::write_file;

namespace fs = std::filesystem;

// Everything in a folder except the named entries: leftover temporary files show up here.
std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // Sorted so the result can be compared with a fixed vector.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(AtomicWrite, TemporaryNamesCountUpPerProcess) {
  // The expected shape is a dot, the file name, the tag, this process's id and a counter after the
  // last dash. The path is only built, never touched.
  const std::string prefix = "/w/notes/.a.md.scrivlane-tmp-" + std::to_string(::getpid()) + "-";
  const std::string first = temp_sibling_path("/w/notes/a.md").string();
  ASSERT_TRUE(first.starts_with(prefix)) << first;
  const auto n = std::stoull(first.substr(prefix.size()));
  // Two calls in a row differ by one in the counter, provided nothing else names a temporary in
  // between.
  EXPECT_EQ(temp_sibling_path("/w/notes/a.md").string(), prefix + std::to_string(n + 1));
}

TEST(AtomicWrite, NamesUpToTheSystemLimitAreWritten) {
  std::string wide;
  for (int i = 0; i < 85; ++i) wide += "字";  // 255 bytes; a cut must not split a character
  const std::string long_start(230, 'n');
  const struct {
    const char* label;
    std::string name;
  } cases[] = {
      {"208 bytes", std::string(205, 'a') + ".md"},
      {"209 bytes", std::string(206, 'a') + ".md"},
      {"255 bytes", std::string(252, 'a') + ".md"},
      {"255 bytes of three-byte characters", wide},
      {"long name with a number", long_start + " 2.md"},
  };
  testing::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string temp = temp_sibling_name(c.name);
    // NAME_MAX bounds a single path component, so for long names the temporary name has to be cut.
    EXPECT_LE(temp.size(), std::size_t{NAME_MAX});
    // The cut keeps a dot plus the first 100 bytes of the name, 101 bytes in all, at the start of
    // every temporary name.
    EXPECT_EQ(temp.substr(0, 101), "." + c.name.substr(0, 100));
    EXPECT_TRUE(is_valid_utf8(temp));
    // The result is an error code, so false means the write succeeded.
    ASSERT_FALSE(write_atomic(dir.path / c.name, c.label));
    EXPECT_EQ(read_file(dir.path / c.name), c.label);
  }
  // One file per case and no temporaries left over.
  EXPECT_EQ(entries(dir.path).size(), std::size(cases));

  // Two long names that begin alike have temporary names of their own: removing one's stale
  // temporary files leaves the other's alone.
  const std::string first = long_start + ".md", second = long_start + " 2.md";
  // The two names share their first 230 bytes, yet their temporary names must differ within the
  // first 209, so the cut part still tells the targets apart.
  EXPECT_NE(temp_sibling_name(first).substr(0, 209), temp_sibling_name(second).substr(0, 209));
  write_file(dir.path / temp_sibling_name(first), "stale");
  const std::string in_use = temp_sibling_name(second);
  write_file(dir.path / in_use, "being written");
  const UniqueFd folder = open_file(dir.path, O_PATH | O_DIRECTORY);
  // Before this call the folder holds 5 case files plus the stale and in-use temporaries, 7 in
  // all. Removing first's stale file leaves 6, with second's in-use file still there.
  remove_stale_temp_siblings(folder.get(), first);
  EXPECT_EQ(entries(dir.path).size(), std::size(cases) + 1);
  EXPECT_TRUE(fs::exists(dir.path / in_use));
}

TEST(AtomicWrite, ReplacesTheTargetWithAFreshFile) {
  testing::TempDir dir;
  const fs::path target = dir.path / "a.md";
  std::ofstream(target) << "old";
  ::chmod(target.c_str(), 0600);
  const mode_t old_mask = ::umask(022);
  ASSERT_FALSE(write_atomic(target, "new text"));
  ::umask(old_mask);
  EXPECT_EQ(read_file(target), "new text");
  struct stat st{};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ASSERT_FALSE(write_atomic(target, ""));
  EXPECT_EQ(read_file(target), "");
  EXPECT_EQ(entries(dir.path), std::vector<std::string>{"a.md"});
}

TEST(AtomicWrite, PiecesAreWrittenInOrderAsOneFile) {
  testing::TempDir dir;
  const fs::path target = dir.path / "note.md";
  // The old text is longer than the first piece, so any tail of it left behind would show in the
  // read.
  std::ofstream(target) << "an older, longer text";
  const std::string body(100000, 'b');
  // The empty middle piece must add nothing and break nothing.
  const std::array<std::string_view, 3> pieces{"# title\n\n", "", body};
  ASSERT_FALSE(write_atomic(target, pieces));
  EXPECT_EQ(read_file(target), "# title\n\n" + body);
  EXPECT_EQ(entries(dir.path), std::vector<std::string>{"note.md"});
}

TEST(AtomicWrite, ALinkIsReplacedAndItsTargetKept) {
  testing::TempDir dir;
  std::ofstream(dir.path / "real.md") << "real";
  fs::create_symlink(dir.path / "real.md", dir.path / "link.md");
  ASSERT_FALSE(write_atomic(dir.path / "link.md", "via link"));
  // The link itself is replaced by a regular file, and the file it pointed to keeps its text.
  EXPECT_FALSE(fs::is_symlink(dir.path / "link.md"));
  EXPECT_EQ(read_file(dir.path / "link.md"), "via link");
  EXPECT_EQ(read_file(dir.path / "real.md"), "real");
}

TEST(AtomicWrite, FailuresLeaveNothingBehind) {
  testing::TempDir dir;
  EXPECT_EQ(write_atomic(dir.path / "missing/a.md", "x"), std::errc::no_such_file_or_directory);
  fs::create_directory(dir.path / "folder");
  // A folder as target gives some error and is left a folder.
  EXPECT_TRUE(write_atomic(dir.path / "folder", "x"));
  EXPECT_TRUE(fs::is_directory(dir.path / "folder"));
  EXPECT_EQ(copy_atomic(dir.path / "nope", dir.path / "copy"), std::errc::no_such_file_or_directory);
  // Only "folder" remains, so none of the three failures left a temporary behind.
  EXPECT_EQ(entries(dir.path), std::vector<std::string>{"folder"});
}

TEST(AtomicWrite, CopiesLargeFilesWhole) {
  testing::TempDir dir;
  std::string content;
  // Numbered entries make any chunk copied out of place change the bytes.
  for (int i = 0; content.size() < 100'000; ++i) content += std::to_string(i) + ",";
  std::ofstream(dir.path / "src", std::ios::binary) << content;
  ASSERT_FALSE(copy_atomic(dir.path / "src", dir.path / "dst"));
  EXPECT_EQ(read_file(dir.path / "dst"), content);
  EXPECT_EQ(entries(dir.path), (std::vector<std::string>{"dst", "src"}));
}

TEST(AtomicWrite, NeverWritesThroughALinkAtTheTemporaryName) {
  testing::TempDir dir;
  write_file(dir.path / "outside.md", "kept");
  // The next temporary name of this process, taken by a link before the write.
  const std::string probe = temp_sibling_name("doc.md");
  // The prefix runs up to the last dash. The next write_atomic for "doc.md" uses this counter plus
  // one, as the first test shows.
  const std::string prefix = probe.substr(0, probe.rfind('-') + 1);
  const std::uint64_t next = std::stoull(probe.substr(prefix.size())) + 1;
  fs::create_symlink(dir.path / "outside.md", dir.path / (prefix + std::to_string(next)));
  // The write must fail rather than follow the planted link: outside.md keeps its text and doc.md
  // is never created.
  EXPECT_TRUE(write_atomic(dir.path / "doc.md", "text"));
  EXPECT_EQ(read_file(dir.path / "outside.md"), "kept");
  EXPECT_FALSE(fs::exists(dir.path / "doc.md"));
}

}  // namespace
}  // namespace scrivlane
