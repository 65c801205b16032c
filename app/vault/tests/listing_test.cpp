// vault_list on real folders: kinds, hidden entries, order, the cap and symbolic links.
#include <gtest/gtest.h>

#include "app/vault/listing.h"
#include "app/vault/tests/vault_fixture.h"

namespace scrivlane::vault {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

class Listing : public testing::VaultTest {
 protected:
  // The listing as "rel kind" lines, through the command.
  std::vector<std::string> listed() {
    std::vector<std::string> out;
    for (const auto& entry : ok("vault_list")) {
      // Each entry's path must be the root joined with its rel.
      EXPECT_EQ(entry["path"], in_root(entry["rel"].get<std::string>()));
      out.push_back(entry["rel"].get<std::string>() + " " + entry["kind"].get<std::string>());
    }
    return out;
  }
};

TEST_F(Listing, KindsHiddenEntriesAndOrder) {
  for (const char* rel : {"a.md", "B.MD", "c.markdown", "d.txt", "e.PDF", ".hidden.md", "images/x.png", "a/b.md",
                          "b.md", "sub/images/y.md", ".git/config.md", "a/.tmp.md.scrivlane-tmp-1-0", "f.pdf.txt"}) {
    write_file(root / rel, "x");
  }
  // Dotted names, .txt files, B.MD and the root's own images folder are left out, while sub/images
  // is listed. Entries come in byte order of rel, so "a.md" ('.') precedes "a/b.md" ('/').
  const std::vector<std::string> expected = {"a dir",          "a.md note",  "a/b.md note",        "b.md note",
                                             "c.markdown note", "e.PDF attachment", "sub dir", "sub/images dir",
                                             "sub/images/y.md note"};
  EXPECT_EQ(listed(), expected);
  // The raw JSON has path, rel and kind in that order, with no spaces.
  const std::string json = *call("vault_list");
  EXPECT_EQ(json.substr(0, json.find('}') + 1),
            R"([{"path":")" + in_root("a") + R"(","rel":"a","kind":"dir"})");
}

TEST_F(Listing, MissingRootListsNothing) {
  fs::remove_all(root);
  // A missing root gives an empty list, not an error.
  EXPECT_EQ(ok("vault_list"), json::Value::array());
}

TEST_F(Listing, StopsAtTheCap) {
  for (int i = 0; i < 2500; ++i) write_file(root / ("n" + std::to_string(i) + ".md"), "");
  EXPECT_EQ(ok("vault_list").size(), kListLimit);
  // collect appends to list and stops once the list, counting what it already held, reaches
  // kListLimit. Starting one short, it adds exactly one entry.
  std::vector<VaultNote> list(kListLimit - 1, VaultNote{});
  collect(root, list);
  EXPECT_EQ(list.size(), kListLimit) << "counts what the list already holds";
}

TEST_F(Listing, FollowsLinksOnlyInsideTheRootAndNeverInCircles) {
  write_file(root / "a/n.md", "");
  write_file(dir.path / "outside/secret.md", "");
  write_file(dir.path / "outside.md", "");
  fs::create_directory_symlink(root / "a", root / "inner");
  fs::create_directory_symlink(root, root / "a/up");
  fs::create_directory_symlink(dir.path / "outside", root / "out");
  fs::create_symlink(dir.path / "outside.md", root / "out.md");
  fs::create_symlink(root / "nowhere", root / "dangling.md");
  // inner points inside the root and is entered, so n.md also appears under it. up points back at
  // the root and is listed but never entered, both at a/up and inner/up. Links leading outside the
  // root are left out, while dangling.md, whose target would lie inside, is listed as a note.
  const std::vector<std::string> expected = {"a dir",          "a/n.md note", "a/up dir",   "dangling.md note",
                                             "inner dir",      "inner/n.md note", "inner/up dir"};
  EXPECT_EQ(listed(), expected);
}

TEST(AttachmentKind, PdfByExtensionInAnyCase) {
  EXPECT_EQ(attachment_kind("a.PDF"), "pdf");
  EXPECT_EQ(attachment_kind("/w/x/a.pdf"), "pdf");
  // Only the last extension counts, and a bare ".pdf" has no kind.
  EXPECT_EQ(attachment_kind("a.pdf.txt"), "");
  EXPECT_EQ(attachment_kind(".pdf"), "");
}

}  // namespace
}  // namespace scrivlane::vault
