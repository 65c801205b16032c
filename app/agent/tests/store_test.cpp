// Finding transcripts, agent.json on disk and the status the settings screen shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "app/agent/capture.h"
#include "app/agent/status.h"
#include "app/agent/store.h"
#include "app/agent/tests/agent_fixture.h"

namespace scrivlane::agent {
namespace {

using namespace testing;

// Every transcript collect_all finds, as "source:path under HOME", sorted so the check does not
// depend on walk order.
std::vector<std::string> names_found() {
  std::vector<std::string> names;
  for (const FoundTranscript& t : collect_all()) {
    names.push_back(std::string(t.source->id) + ":" + t.path.lexically_relative(home_join("")).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class Sources : public AgentTest {};

// Only names ending in a lowercase ".jsonl" with something before it count: "..jsonl" is kept, but
// ".jsonl", "jsonl", "x.JSONL", "x.jsonl.bak" and "notes.md" are not.
TEST_F(Sources, WhichFilesAreTranscripts) {
  for (const char* name : {"a.jsonl", "a.b.jsonl", "deep/er/c.jsonl", "..jsonl", "x.JSONL", "x.jsonl.bak", ".jsonl", "jsonl",
                           "notes.md"}) {
    transcript("claude", fs::path("proj") / name, "{}\n");
  }
  transcript("codex", "2026/03/01/rollout-1.jsonl", "{}\n");
  EXPECT_EQ(names_found(), (std::vector<std::string>{
                               "claude:.claude/projects/proj/..jsonl", "claude:.claude/projects/proj/a.b.jsonl",
                               "claude:.claude/projects/proj/a.jsonl", "claude:.claude/projects/proj/deep/er/c.jsonl",
                               "codex:.codex/sessions/2026/03/01/rollout-1.jsonl"}));
  // The source of each, as the history import picks it: by folder, Claude Code for anything else.
  EXPECT_EQ(source_of(home_join(".codex/sessions/2026/x.jsonl")).id, "codex");
  EXPECT_EQ(source_of(home_join(".openclaw/agents/main/sessions/x.jsonl")).id, "openclaw");
  // ".codex/sessionsX" begins with the same characters but is another folder, so it falls back to
  // Claude Code.
  EXPECT_EQ(source_of(home_join(".codex/sessionsX/x.jsonl")).id, "claude");
  // A path outside HOME falls back to Claude Code too.
  EXPECT_EQ(source_of("/elsewhere/x.jsonl").id, "claude");
}

TEST_F(Sources, LinksAreFollowedOnceAndDanglingOnesListed) {
  const fs::path projects = home_join(".claude/projects");
  transcript("claude", "real/a.jsonl", "{}\n");
  // "linked" and "real" lead to the same folder; the expected list holds only the paths under
  // real.
  fs::create_directory_symlink(projects / "real", projects / "linked");
  // The link's target never exists, yet the link itself is listed under its own path.
  fs::create_symlink(projects / "gone.jsonl.target", projects / "dangling.jsonl");
  // Two links back up the tree: without a guard the walk would go on until paths grow too long.
  fs::create_directory_symlink(projects, projects / "real/up");
  // A second link up, so a guard that only remembers the previous folder would not be enough.
  fs::create_directory_symlink(projects, projects / "real/up2");
  // A folder reached only through a link is walked, under the link's path.
  transcript("claude", "../elsewhere/b.jsonl", "{}\n");
  // elsewhere lies outside the projects folder, so b.jsonl can only be found as real/out/b.jsonl.
  fs::create_directory_symlink(projects / "../elsewhere", projects / "real/out");
  // The folder that "linked" leads to is walked once, under its real path, whatever the listing order.
  EXPECT_EQ(names_found(), (std::vector<std::string>{"claude:.claude/projects/dangling.jsonl",
                                                     "claude:.claude/projects/real/a.jsonl",
                                                     "claude:.claude/projects/real/out/b.jsonl"}));
}

// Folders each holding two links to the next: every path through them would be 2^n paths to the
// last one. Each folder is walked once, so each transcript is found once.
TEST_F(Sources, ChainsOfLinksAreWalkedOncePerFolder) {
  const fs::path sessions = home_join(".codex/sessions");
  // 16 folders, with two links from each to the next, would give 2^15 paths to the last folder.
  constexpr int kFolders = 16;
  for (int i = 0; i < kFolders; ++i) transcript("codex", "d" + std::to_string(i) + "/t.jsonl", "{}\n");
  for (int i = 0; i + 1 < kFolders; ++i) {
    for (const char* link : {"next", "again"}) {
      // Both d<i>/next and d<i>/again lead to d<i+1>.
      fs::create_directory_symlink(sessions / ("d" + std::to_string(i + 1)), sessions / ("d" + std::to_string(i)) / link);
    }
  }
  // The same, reached only through links: a folder outside whose chain starts from one link.
  const fs::path outside = dir.path / "outside";
  for (int i = 0; i < kFolders; ++i) write_file(outside / ("o" + std::to_string(i)) / "t.jsonl", "{}\n");
  for (int i = 0; i + 1 < kFolders; ++i) {
    for (const char* link : {"next", "again"}) {
      fs::create_directory_symlink(outside / ("o" + std::to_string(i + 1)), outside / ("o" + std::to_string(i)) / link);
    }
  }
  // sessions/chain is the only way into the outside chain, so its 16 files can only be found under
  // link paths.
  fs::create_directory_symlink(outside / "o0", sessions / "chain");
  std::vector<FoundTranscript> found;
  walk_jsonl(sessions, source("codex"), found);
  // 16 transcripts in sessions and 16 outside: 32, each found once.
  EXPECT_EQ(found.size(), 2u * kFolders);
  // Files are told apart by device and inode, so one file reached by two paths would collide here.
  std::set<std::pair<dev_t, ino_t>> files;
  for (const FoundTranscript& t : found) {
    struct stat st {};
    ASSERT_EQ(::stat(t.path.c_str(), &st), 0) << t.path;
    EXPECT_TRUE(files.emplace(st.st_dev, st.st_ino).second) << "found twice: " << t.path;
  }
}

// A link to the file system's root: the walk ends, bounded, and what the source holds is found.
TEST_F(Sources, ALinkToTheRootFolderEnds) {
  const fs::path own = transcript("codex", "2026/03/01/rollout.jsonl", "{}\n");
  // The link puts the whole file system under the source; the walk must still return.
  fs::create_directory_symlink("/", home_join(".codex/sessions/root"));
  std::vector<FoundTranscript> found;
  walk_jsonl(home_join(".codex/sessions"), source("codex"), found);
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found.front().path, own) << "the real tree first";
}

TEST_F(Sources, WithoutHomeTheRootFolderIsLookedIn) {
  // With HOME unset, home_join falls back to the root folder.
  const scrivlane::testing::EnvVar unset("HOME", std::nullopt);
  EXPECT_EQ(home_join(".claude/projects"), fs::path("/.claude/projects"));
}

TEST(StoreFile, ReadingAgentJson) {
  struct Case {
    const char* text;
    std::string error;  // empty: it reads
  };
  // Unknown fields such as "extra" are accepted, and legacy may be left out but not be null;
  // offsets are u64, so -1 is refused; a cut-off text reports where it ends; a notes entry needs
  // its digest.
  const Case cases[] = {
      {R"({"enabled":true,"offsets":{}})", ""},
      {R"({"enabled":false,"offsets":{"/a.jsonl":12},"legacy":["/b.jsonl"],"extra":[1]})", ""},
      {R"({"enabled":true})", "missing field `offsets`"},
      {R"({"offsets":{}})", "missing field `enabled`"},
      {R"({"enabled":true,"enabled":false,"offsets":{}})", "duplicate field `enabled`"},
      {R"({"enabled":true,"offsets":{},"legacy":null})", "invalid type: null, expected a sequence"},
      {R"({"enabled":true,"offsets":{"/a":-1}})", "invalid value: integer `-1`, expected u64"},
      {R"([true,{}])", "invalid type: sequence, expected struct AgentStore"},
      {R"({"enabled":true,"offsets":{})", "EOF while parsing a value at line 1 column 28"},
      {R"({"enabled":true,"offsets":{},"notes":{"/n.md":{"transcript":"/a.jsonl"}}})", "missing field `digest`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto store = decode_store(c.text);
    EXPECT_EQ(store.ok() ? "" : store.error(), c.error);
  }
  // A key repeated inside offsets is accepted, and the last value, 13, wins; only the repeated
  // field "enabled" above is an error.
  const AgentStore store = decode_store(R"({"enabled":false,"offsets":{"/a.jsonl":12,"/a.jsonl":13},"legacy":["/b.jsonl"]})").value();
  EXPECT_EQ(store.offsets, (std::map<std::string, std::uint64_t>{{"/a.jsonl", 13}}));
  EXPECT_EQ(store.legacy, std::vector<std::string>{"/b.jsonl"});
}

TEST(StoreFile, WrittenCompactlyInKeyOrder) {
  // The fields are enabled, offsets, legacy and notes, in that order; 2^64 − 1 checks that the
  // largest u64 offset is written and read back exactly.
  AgentStore store{true,
                   {{"/h/.codex/sessions/r.jsonl", 18446744073709551615u}, {"/h/\"q\".jsonl", 3}},
                   {"/h/a.jsonl"},
                   {{"/w/AgentChat/n.md", {"/h/a.jsonl", "ab12"}}}};
  const std::string text = encode_store(store);
  // Keys are sorted by byte: "/h/\"q\"" comes before "/h/.codex" because '"' (0x22) sorts before
  // '.' (0x2E); the quotes are escaped and there are no spaces.
  EXPECT_EQ(text, R"({"enabled":true,"offsets":{"/h/\"q\".jsonl":3,"/h/.codex/sessions/r.jsonl":18446744073709551615},)"
                  R"("legacy":["/h/a.jsonl"],"notes":{"/w/AgentChat/n.md":{"transcript":"/h/a.jsonl","digest":"ab12"}}})");
  const AgentStore back = decode_store(text).value();
  EXPECT_EQ(back.offsets, store.offsets);
  EXPECT_EQ(back.legacy, store.legacy);
  EXPECT_EQ(back.notes.at("/w/AgentChat/n.md").transcript, "/h/a.jsonl");
  EXPECT_EQ(back.notes.at("/w/AgentChat/n.md").digest, "ab12");
  // A file without notes reads, with notes left empty.
  EXPECT_TRUE(decode_store(R"({"enabled":true,"offsets":{},"legacy":[]})").value().notes.empty()) << "a file of older builds";
}

class StoreOnDisk : public AgentTest {};

TEST_F(StoreOnDisk, SavedAtomicallyAndLoadedAtStartUp) {
  // No agent.json yet: the default store, with capture off.
  EXPECT_FALSE(load_store().enabled) << "no file: the default store";
  save_store(AgentStore{true, {{"/x.jsonl", 5}}, {"/y.jsonl"}, {}});
  const fs::path path = store_path().value();
  EXPECT_EQ(path, dir.path / "data/com.scrivlane.desktop/agent.json");
  // notes is written even when empty.
  EXPECT_EQ(read_file(path), R"({"enabled":true,"offsets":{"/x.jsonl":5},"legacy":["/y.jsonl"],"notes":{}})");
  const AgentStore loaded = load_store();
  EXPECT_TRUE(loaded.enabled);
  EXPECT_EQ(loaded.legacy, std::vector<std::string>{"/y.jsonl"});

  // A file without offsets: it is logged, the default is used, and the file is not overwritten.
  write_file(path, R"({"enabled":true})");
  // The log size is taken first, so the search starts after earlier entries.
  const std::size_t logged = read_file(log).size();
  const AgentStore fallback = load_store();
  EXPECT_FALSE(fallback.enabled);
  EXPECT_NE(read_file(log).find("agent.json 解析失败，回退默认: missing field `offsets`", logged), std::string::npos);
  EXPECT_EQ(read_file(path), R"({"enabled":true})") << "the file is left as it was";

  write_file(path, "\xff\xfe");
  EXPECT_FALSE(load_store().enabled) << "not UTF-8: the default store, silently";
}

TEST_F(StoreOnDisk, AFailedSaveIsLoggedAndChangesNothing) {
  // The application-data folder cannot be made: a file stands where it would go.
  fs::remove_all(dir.path / "data");
  // A plain file where the data folder would go, so creating that folder fails.
  write_file(dir.path / "data", "");
  const std::size_t logged = read_file(log).size();
  // The failure is only logged; nothing is thrown.
  save_store(AgentStore{true, {}, {}, {}});
  EXPECT_NE(read_file(log).find("agent.json 目录创建失败: ", logged), std::string::npos);
}

class Status : public AgentTest {};

TEST_F(Status, NoSourceInstalled) {
  // No source folder exists, so each source is not ready with 0 files, and the overall ready is
  // false.
  EXPECT_EQ(ok("agent_status"),
            json::parse(R"({"enabled":false,"ready":false,"pending":0,"sources":[
              {"key":"claude","name":"Claude Code","ready":false,"files":0},
              {"key":"qoder","name":"Qoder","ready":false,"files":0},
              {"key":"openclaw","name":"OpenClaw","ready":false,"files":0},
              {"key":"codex","name":"Codex","ready":false,"files":0}]})").value());
}

TEST_F(Status, PendingCountsWhatCaptureWouldTake) {
  // Sizes: a has 5 bytes, empty has 0 and c has 3.
  const fs::path a = transcript("claude", "p/a.jsonl", "12345");
  transcript("claude", "p/empty.jsonl", "");
  const fs::path c = transcript("codex", "c.jsonl", "123");
  // An existing but empty OpenClaw folder: ready, with no files.
  fs::create_directories(home_join(".openclaw/agents"));
  // A file stands where the Qoder folder would be, so Qoder is not ready.
  write_file(home_join(".qoder-cn/projects"), "a file, not a folder");

  // Capture off: every transcript that has grown beyond its recorded size.
  json::Value status = ok("agent_status");
  EXPECT_EQ(status["ready"], true);
  // With no offsets recorded, a (5 > 0) and c (3 > 0) are pending, while the empty file (0) is
  // not: 2.
  EXPECT_EQ(status["pending"], 2);
  // Claude Code counts both of its files, the empty one too.
  EXPECT_EQ(status["sources"][0]["files"], 2);
  EXPECT_EQ(status["sources"][1]["ready"], false);
  EXPECT_EQ(status["sources"][2]["ready"], true);
  EXPECT_EQ(status["sources"][2]["files"], 0);
  EXPECT_EQ(status["sources"][3]["files"], 1);
  // a is recorded at 5, its full size, and c at 2, under its 3 bytes, so only c is pending: 1.
  store->lock()->offsets = {{a.string(), 5}, {c.string(), 2}};
  EXPECT_EQ(ok("agent_status")["pending"], 1);

  // Capture on: the baseline entries that still exist, wherever they are.
  write_file(dir.path / "outside.jsonl", "x");
  *store->lock() = AgentStore{true, {}, {a.string(), (dir.path / "outside.jsonl").string(), "/gone.jsonl"}, {}};
  // a and outside.jsonl exist and /gone.jsonl does not, so 2 are pending, even though
  // outside.jsonl lies in no source folder.
  EXPECT_EQ(ok("agent_status")["pending"], 2);
}

}  // namespace
}  // namespace scrivlane::agent
