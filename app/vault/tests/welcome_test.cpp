// welcome_seed: the marker, the note in the default folder, and nothing from the second call on.
#include <gtest/gtest.h>

#include "app/vault/tests/vault_fixture.h"
#include "app/vault/welcome.h"
#include "base/folders.h"
#include "base/utf8.h"
#include "tests/support/env_var.h"

namespace scrivlane::vault {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// Each test starts with neither the marker nor the default folder, so seeding always runs from
// scratch. The note is expected at the default root joined with the welcome name.
class Welcome : public testing::VaultTest {
 protected:
  void SetUp() override {
    testing::VaultTest::SetUp();
    marker = app_data_dir().value() / kWelcomeMarker;
    fs::remove_all(marker);
    folder = default_root().value();
    note = folder / kWelcomeName;
    fs::remove_all(folder);
  }
  fs::path marker;
  fs::path folder;
  fs::path note;
};

TEST_F(Welcome, SeedsOnceIntoTheDefaultFolder) {
  // The fixture's stored root must differ from the default root, so the test can show that the
  // note goes to the default folder and not to the stored root.
  ASSERT_NE(folder, root) << "workspace.json names another root";
  EXPECT_EQ(ok("welcome_seed"), note.string());
  EXPECT_EQ(read_file(marker), "1");
  EXPECT_EQ(read_file(note), kWelcomeText);
  EXPECT_FALSE(fs::exists(root / kWelcomeName));

  fs::remove(note);
  // Once the marker exists, seeding answers null even though the note was deleted.
  EXPECT_EQ(ok("welcome_seed"), nullptr);
  EXPECT_FALSE(fs::exists(note)) << "the second call writes nothing";
}

TEST_F(Welcome, TextIsPlainUtf8MarkdownThatOpens) {
  const std::string_view text = kWelcomeText;
  EXPECT_TRUE(text.starts_with("# 你好，写作者\n"));
  EXPECT_TRUE(text.ends_with("\n"));
  EXPECT_EQ(text.find('\r'), std::string_view::npos);
  EXPECT_TRUE(is_valid_utf8(text));
  ok("welcome_seed");
  const json::Value opened = ok("doc_open", {{"path", note.string()}});
  EXPECT_EQ(opened["text"], std::string(text));
  const std::string all = opened["blocks"].dump();
  // Each fragment must appear in the rendered blocks, so the welcome text shows tables, headings,
  // quotes, rules, footnotes, code and task boxes.
  for (const char* rendered : {"<table>", "<h1>", "<blockquote>", "<hr", "footnote", "<code", "checkbox"}) {
    EXPECT_NE(all.find(rendered), std::string::npos) << rendered;
  }
}

TEST_F(Welcome, KeepsAnExistingNote) {
  write_file(note, "mine");
  EXPECT_EQ(ok("welcome_seed"), note.string());
  EXPECT_EQ(read_file(note), "mine");
}

// A directory at the marker path also counts as seeded: any entry there stops the seeding.
TEST_F(Welcome, MarkerOfAnyKindMeansSeeded) {
  fs::create_directories(marker);
  EXPECT_EQ(ok("welcome_seed"), nullptr);
  EXPECT_FALSE(fs::exists(note));
}

// A file where the default folder belongs makes the folder impossible to create. The marker was
// written first, so the call after the obstacle is removed still creates nothing.
TEST_F(Welcome, AFailedNoteIsNotRetried) {
  write_file(folder, "a file where the folder should be");
  EXPECT_EQ(ok("welcome_seed"), nullptr);
  EXPECT_EQ(read_file(marker), "1");
  fs::remove(folder);
  EXPECT_EQ(ok("welcome_seed"), nullptr);
  EXPECT_FALSE(fs::exists(note));
}

}  // namespace
}  // namespace scrivlane::vault
