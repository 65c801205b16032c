#include "app/network/anon_id.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "base/folders.h"
#include "tests/support/env_var.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace scrivlane::network {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

bool is_new_id(const std::string& id) { return std::regex_match(id, std::regex("[0-9a-f]{64}")); }

// A private application-data folder for each case.
struct DataHome {
  testing::TempDir root;
  testing::EnvVar variable{"XDG_DATA_HOME", root.path.string()};
  fs::path file() const { return *app_data_dir() / kAnonIdFile; }
  void write(std::string_view bytes) const {
    fs::create_directories(file().parent_path());
    write_file(file(), bytes);
  }
};

TEST(AnonId, IsTheDigestOfItsSeedInLowercaseHex) {
  EXPECT_EQ(anon_id_from_seed("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(anon_id_from_seed(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(AnonId, KeepsAnyTrimmedTextAndReplacesWhatIsNoId) {
  const struct {
    const char* name;
    std::optional<std::string> file;  // none: no file
    std::optional<std::string> id;    // none: a new id, written to the file
  } cases[] = {
      {"spaces and a line feed around", " abc \n", "abc"},
      {"Unicode white space around", "\u3000\u00a0x y\u2028\r\n", "x y"},
      {"any form", "not-hex!", "not-hex!"},
      {"no file", std::nullopt, std::nullopt},
      {"empty", "", std::nullopt},
      {"blank", " \t\r\n\u3000", std::nullopt},
      {"not UTF-8", "ab\xff", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DataHome home;
    if (c.file) home.write(*c.file);
    AnonIdCache cache;
    const auto id = load_anon_id(cache);
    ASSERT_TRUE(id);
    if (c.id) {
      EXPECT_EQ(*id, *c.id);
      EXPECT_EQ(read_file(home.file()), *c.file) << "the file is left as it was";
    } else {
      EXPECT_TRUE(is_new_id(*id)) << *id;
      EXPECT_EQ(read_file(home.file()), *id) << "written without a line break";
    }
    EXPECT_EQ(*cache.lock(), id);
  }
}

TEST(AnonId, ALinkAtItsNameIsReplacedNotReadOrWrittenThrough) {
  for (const bool dangling : {false, true}) {
    SCOPED_TRACE(dangling ? "dangling link" : "link to a file");
    DataHome home;
    const fs::path outside = home.root.path / "elsewhere" / "secret";
    fs::create_directories(outside.parent_path());
    if (!dangling) write_file(outside, "private text");
    fs::create_directories(home.file().parent_path());
    fs::create_symlink(outside, home.file());
    AnonIdCache cache;
    const auto id = load_anon_id(cache);
    ASSERT_TRUE(id);
    EXPECT_TRUE(is_new_id(*id)) << *id;
    EXPECT_FALSE(fs::is_symlink(home.file()));
    EXPECT_EQ(read_file(home.file()), *id);
    EXPECT_EQ(fs::exists(outside), !dangling);
    if (!dangling) {
      EXPECT_EQ(read_file(outside), "private text");
    }
  }
}

TEST(AnonId, TheFirstIdLastsForTheProcessEvenWhenTheFileGoes) {
  DataHome home;
  AnonIdCache cache;
  const auto first = load_anon_id(cache);
  ASSERT_TRUE(first);
  fs::remove(home.file());
  EXPECT_EQ(load_anon_id(cache), first);
  EXPECT_FALSE(fs::exists(home.file()));
  // The next process makes another.
  AnonIdCache next;
  const auto second = load_anon_id(next);
  ASSERT_TRUE(second);
  EXPECT_NE(*second, *first);
}

TEST(AnonId, AnIdThatCannotBeStoredIsStillUsed) {
  DataHome home;
  // The application-data folder's place is taken by a file.
  fs::create_directories(home.file().parent_path().parent_path());
  write_file(home.file().parent_path(), "in the way");
  AnonIdCache cache;
  const auto id = load_anon_id(cache);
  ASSERT_TRUE(id);
  EXPECT_TRUE(is_new_id(*id));
  EXPECT_EQ(load_anon_id(cache), id);
}

}  // namespace
}  // namespace scrivlane::network
