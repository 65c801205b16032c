// Path rules on a real file system: the guard, destination cleaning, note stems and free names.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/vault/names.h"
#include "app/vault/paths.h"
#include "app/vault/tests/vault_fixture.h"
#include "tests/support/temp_dir.h"

namespace scrivlane::vault {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

TEST(IsInside, ResolvesLinksDotsAndMissingNames) {
  scrivlane::testing::TempDir dir;
  const fs::path w = dir.path / "w";
  fs::create_directories(w / "a");
  fs::create_directories(dir.path / "outside");
  fs::create_directories(dir.path / "wa");
  write_file(dir.path / "outside/secret.md", "x");
  fs::create_directory_symlink(dir.path / "outside", w / "link");
  fs::create_directory_symlink(w / "a", w / "inner");
  struct Case {
    fs::path path;
    bool inside;
  } cases[] = {
      {w, true},                                      // the root itself
      {w / "a/n.md", true},                           // not yet existing, parent exists
      {w / "missing/new.md", false},                  // parent missing
      {w / ".." / "outside/secret.md", false},        // climbs out lexically
      {w / "a/../a/n.md", false},                     // ".." below the root, whatever the disk says
      {w / "link/secret.md", false},                  // through a link that points outside
      {w / "link", false},
      {w / "inner/n.md", true},                       // through a link that stays inside
      {dir.path / "wa", false},                       // look-alike prefix
      {dir.path / "outside/secret.md", false},
      {w / "a/..", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_inside(c.path, w), c.inside) << c.path;
  // A look-alike prefix as root: '/w/ab' is not inside '/w/a'.
  fs::create_directories(w / "ab");
  EXPECT_FALSE(is_inside(w / "ab/n.md", w / "a"));
  EXPECT_TRUE(is_inside(w / "a/n.md", w / "a/"));
}

TEST(CleanRelDir, SkipsEmptyPiecesAndRefusesDots) {
  const struct {
    std::string dest;
    std::optional<fs::path> cleaned;
  } cases[] = {
      {"", fs::path()},        {"/", fs::path()},         {"Archive", fs::path("Archive")},
      {"/b//c/", fs::path("b/c")}, {"../x", std::nullopt}, {"b/./c", std::nullopt},
      {"a/..", std::nullopt},  {".", std::nullopt},       {"..a/b.", fs::path("..a/b.")},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_rel_dir(c.dest), c.cleaned) << c.dest;
}

TEST(NoteStem, TakesTheLastNameTrimmed) {
  const struct {
    std::optional<std::string> name;
    std::string stem;
  } cases[] = {
      {std::nullopt, "未命名"},
      {"", "未命名"},
      {"  ../ideas/Plan.markdown ", "Plan"},
      {"a.MD", "a.MD"},
      {"...", "未命名"},
      {"..", "未命名"},
      {"/", "未命名"},
      {"ideas/.", "ideas"},
      {"Plan.md.md", "Plan.md"},
      {"\u3000 .Plan. \u00a0", "Plan"},
      {". x .md", "x"},
      // Never a hidden file: dots and white space are trimmed however they alternate.
      {". .env setup", "env setup"},
      {" . . ... ", "未命名"},
      {"notes/. \u3000.. .x", "x"},
      {"计划", "计划"},
      {std::string("bad\xff") + ".md", "bad\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(note_stem(c.name), c.stem) << c.name.value_or("<none>");
}

TEST(Names, CollisionsCountFromTwo) {
  EXPECT_EQ(note_names("Plan")(1), "Plan.md");
  EXPECT_EQ(note_names("Plan")(2), "Plan 2.md");
  EXPECT_EQ(folder_names("Ideas")(3), "Ideas 3");
  const struct {
    std::string name;
    std::string second;
  } moves[] = {{"n.md", "n 2.md"}, {"a.b.pdf", "a.b 2.pdf"}, {"README", "README 2"}, {".rc", ".rc 2"}, {"x.", "x 2"}};
  for (const auto& m : moves) EXPECT_EQ(move_names(m.name)(2), m.second) << m.name;
  EXPECT_EQ(adopted_stem("/tmp/Report.txt"), "Report");
  EXPECT_EQ(adopted_stem("/tmp/x.md.md"), "x.md");
  EXPECT_EQ(adopted_stem("/tmp/.profile"), "profile");
  EXPECT_EQ(adopted_stem("/tmp/. .env.txt"), "env");
  EXPECT_EQ(adopted_stem("/tmp/...txt"), "未命名");
  EXPECT_EQ(adopted_stem("/tmp/ .txt"), "未命名");
}

// A folder open as the commands hold it.
Folder folder_at(const fs::path& path) {
  return Folder{open_file(path, O_PATH | O_DIRECTORY), path};
}

TEST(ClaimPath, ReservesEachNameOnceAndKeepsOwnPath) {
  scrivlane::testing::TempDir dir;
  const fs::path f = dir.path;
  const Folder folder = folder_at(f);
  EXPECT_EQ(claim_note_path(folder, "P", std::nullopt).path, f / "P.md");
  EXPECT_EQ(claim_note_path(folder, "P", std::nullopt).path, f / "P 2.md");
  EXPECT_TRUE(fs::is_regular_file(f / "P 2.md"));
  // A dangling link holds its name.
  fs::create_symlink(f / "nowhere", f / "P 3.md");
  EXPECT_EQ(claim_note_path(folder, "P", std::nullopt).path, f / "P 4.md");
  const Claim own = claim_note_path(folder, "P", "P 2.md");
  EXPECT_EQ(own.path, f / "P 2.md");
  EXPECT_FALSE(own.reserved);
  // A folder removed while held: nothing can be created in it any more.
  fs::create_directory(f / "missing");
  const Folder gone = folder_at(f / "missing");
  fs::remove(f / "missing");
  const Claim failed = claim_note_path(gone, "P", std::nullopt);
  EXPECT_FALSE(failed.reserved);
  EXPECT_EQ(failed.error, std::errc::no_such_file_or_directory);
  // Releasing removes only our own empty file.
  const Claim claim = claim_note_path(folder, "Q", std::nullopt);
  write_file(claim.path, "someone else's");
  release_claim(folder, claim);
  EXPECT_TRUE(fs::exists(claim.path));
  release_claim(folder, claim_note_path(folder, "R", std::nullopt));
  EXPECT_FALSE(fs::exists(f / "R.md"));
}

TEST(RenameToFree, NeverReplacesWhatIsThere) {
  scrivlane::testing::TempDir dir;
  const fs::path f = dir.path;
  const Folder folder = folder_at(f);
  write_file(f / "src/n.md", "mine");
  write_file(f / "n.md", "theirs");
  const Folder src = folder_at(f / "src");
  // A dangling link passes the free test but is not replaced: the next name is taken.
  fs::create_symlink(f / "nowhere", f / "n 2.md");
  const auto moved = rename_to_free(src.fd.get(), "n.md", folder, move_names("n.md"), std::nullopt);
  ASSERT_TRUE(moved);
  EXPECT_EQ(*moved, f / "n 3.md");
  EXPECT_EQ(testing::read_file(f / "n.md"), "theirs");
  EXPECT_TRUE(fs::is_symlink(f / "n 2.md"));
  EXPECT_EQ(testing::read_file(f / "n 3.md"), "mine");
  // Its own name is kept without a rename.
  EXPECT_EQ(rename_to_free(folder.fd.get(), "n 3.md", folder, move_names("n 3.md"), "n 3.md").value(), f / "n 3.md");
  EXPECT_EQ(rename_to_free(folder.fd.get(), "gone.md", folder, move_names("x.md"), std::nullopt).error(),
            std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace scrivlane::vault
