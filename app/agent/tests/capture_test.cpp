// The capture thread on a clock the test moves: transcripts that grow and go quiet are captured
// once per growth, the baseline only by the history import; then single passes and the switch.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "app/agent/capture.h"
#include "app/agent/filing.h"
#include "app/agent/tests/agent_fixture.h"
#include "base/sha256.h"

namespace scrivlane::agent {
namespace {

using namespace testing;
using Clock = std::chrono::system_clock;
using namespace std::chrono_literals;

Clock::time_point at(std::int64_t seconds) {
  return Clock::time_point(std::chrono::seconds(seconds));
}

// A clock whose sleeps end only when the test lets them; each lets time move on by the sleep.
class FakeClock {
 public:
  struct Stopped {};

  explicit FakeClock(std::int64_t start) : now_(at(start)) {}

  CaptureClock clock() {
    return {[this] { return now(); }, [this](std::chrono::seconds pause) { sleep(pause); }};
  }
  Clock::time_point now() {
    const std::lock_guard lock(mutex_);
    return now_;
  }
  std::int64_t seconds() { return std::chrono::duration_cast<std::chrono::seconds>(now().time_since_epoch()).count(); }

  // Ends the sleep the thread is in and waits until it sleeps again: one whole pass.
  void pass() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return asleep_; });
    const std::uint64_t seen = sleeps_;
    ++permits_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return sleeps_ > seen && asleep_; });
  }
  // Ends the sleep the thread is in, without waiting for what follows.
  void release() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return asleep_; });
    ++permits_;
    changed_.notify_all();
  }
  std::uint64_t sleeps() {
    const std::lock_guard lock(mutex_);
    return sleeps_;
  }
  // Ends the thread's next sleep by unwinding it.
  void stop() {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
  }

 private:
  void sleep(std::chrono::seconds pause) {
    std::unique_lock lock(mutex_);
    ++sleeps_;
    asleep_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return permits_ > 0 || stopping_; });
    asleep_ = false;
    if (stopping_) throw Stopped{};
    --permits_;
    now_ += pause;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  Clock::time_point now_;
  std::uint64_t sleeps_ = 0;
  std::uint64_t permits_ = 0;
  bool asleep_ = false;
  bool stopping_ = false;
};

// The capture thread on a fake clock and the process's switch, with the events it emits.
class CaptureThread : public AgentTest {
 protected:
  void SetUp() override {
    AgentTest::SetUp();
    set_capture(capture_switch(), false);
    thread = std::thread([this] {
      try {
        run_capture(Capture{store, &capture_switch(), clock.clock(), [this](std::string_view event, std::string_view payload) {
                              const std::lock_guard lock(events_mutex);
                              EXPECT_EQ(event, "scrivlane://agent-captured");
                              events.push_back(json::parse(payload).value());
                            }});
      } catch (const FakeClock::Stopped&) {
      }
    });
  }
  void TearDown() override {
    clock.stop();
    set_capture(capture_switch(), true);  // a thread waiting for the switch goes on to its sleep
    thread.join();
    set_capture(capture_switch(), false);
    AgentTest::TearDown();
  }
  std::vector<json::Value> take_events() {
    const std::lock_guard lock(events_mutex);
    return std::exchange(events, {});
  }
  // Passes until `seconds` of fake time have gone by.
  void run_for(std::int64_t seconds) {
    for (const std::int64_t end = clock.seconds() + seconds; clock.seconds() < end;) clock.pass();
  }

  FakeClock clock{kMoment};
  std::mutex events_mutex;
  std::vector<json::Value> events;
  std::thread thread;
};

TEST_F(CaptureThread, EachGrowthIsCapturedOnceWhenQuietAndTheBaselineOnlyByTheImport) {
  const std::string two = claude_line("user", "why") + claude_line("assistant", "because");
  const fs::path old = transcript("codex", "old.jsonl",
                                  R"({"type":"response_item","payload":{"type":"message","role":"user","content":[{"text":"old q"}]}})" "\n"
                                  R"({"type":"response_item","payload":{"type":"message","role":"assistant","content":[{"text":"old a"}]}})" "\n",
                                  kMoment - 1000);

  // Switching on records what exists as the baseline; the first pass comes 10 s later.
  json::Value status = ok("agent_set_enabled", {{"enabled", true}});
  EXPECT_EQ(status["enabled"], true);
  EXPECT_EQ(status["pending"], 1);
  EXPECT_EQ(store->lock()->legacy, std::vector<std::string>{old.string()});
  run_for(30);
  EXPECT_TRUE(take_events().empty()) << "the baseline is not the thread's";

  // A new conversation: captured once it has been quiet for 90 s, and once only.
  const fs::path chat = transcript("claude", "p/chat.jsonl", two, clock.seconds());
  const std::int64_t first_write = clock.seconds();
  run_for(80);
  EXPECT_TRUE(take_events().empty()) << "not quiet yet";
  run_for(20);
  std::vector<json::Value> captured = take_events();
  ASSERT_EQ(captured.size(), 1u);
  const json::Value first_note = captured[0]["notes"][0];
  EXPECT_EQ(captured[0], (json::Value{{"notes", {first_note}}, {"failed", 0}}));
  EXPECT_EQ(first_note, note_rel_path(source("claude"), "对话", first_write).string());
  EXPECT_EQ(note_text(first_note), "# 对话\n\n## 用户\n\nwhy\n\n## Claude\n\nbecause\n");
  run_for(200);
  EXPECT_TRUE(take_events().empty()) << "nothing new";

  // It grows by half a record (the agent is still writing), then by the rest: each growth is a
  // new note once quiet, and the second holds the end the first could not read.
  write_file(chat, two + R"({"type":"user","message":{"content":"and the ")");
  set_mtime(chat, clock.seconds());
  run_for(100);
  ASSERT_EQ(take_events().size(), 1u);
  write_file(chat, two + claude_line("user", "and the rest"));
  const std::int64_t last_write = clock.seconds();
  set_mtime(chat, last_write);
  run_for(100);
  captured = take_events();
  ASSERT_EQ(captured.size(), 1u);
  EXPECT_EQ(captured[0]["notes"][0], note_rel_path(source("claude"), "对话", last_write).string());
  EXPECT_EQ(note_text(captured[0]["notes"][0]), "# 对话\n\n## 用户\n\nwhy\n\n## Claude\n\nbecause\n\n## 用户\n\nand the rest\n");
  EXPECT_EQ(note_text(first_note), "# 对话\n\n## 用户\n\nwhy\n\n## Claude\n\nbecause\n") << "earlier notes stay";

  // The baseline grows too: still left alone. Switching off and on keeps it.
  write_file(old, read_file(old) + claude_line("user", "more"));
  set_mtime(old, clock.seconds() - 500);
  run_for(30);
  EXPECT_TRUE(take_events().empty());
  EXPECT_EQ(ok("agent_set_enabled", {{"enabled", false}})["enabled"], false);
  status = ok("agent_set_enabled", {{"enabled", true}});
  EXPECT_EQ(store->lock()->legacy, std::vector<std::string>{old.string()});
  EXPECT_EQ(status["pending"], 1);

  // The history import converts it once and empties the baseline; the thread then leaves it be.
  const json::Value imported = ok("agent_import_history");
  ASSERT_EQ(imported["notes"].size(), 1u);
  EXPECT_EQ(imported["failed"], 0);
  EXPECT_TRUE(imported["notes"][0].get<std::string>().starts_with("AgentChat/Codex/"));
  EXPECT_EQ(note_text(imported["notes"][0]), "# 对话\n\n## 用户\n\nold q\n\n## Claude\n\nold a\n");
  EXPECT_EQ(ok("agent_import_history"), (json::Value{{"notes", json::Value::array()}, {"failed", 0}}));
  EXPECT_EQ(ok("agent_status")["pending"], 0);
  run_for(200);
  EXPECT_TRUE(take_events().empty());

  // Every pass saved the store.
  const AgentStore saved = decode_store(read_file(store_path().value())).value();
  EXPECT_TRUE(saved.enabled);
  EXPECT_TRUE(saved.legacy.empty());
  EXPECT_EQ(saved.offsets.at(chat.string()), fs::file_size(chat));
  EXPECT_EQ(saved.offsets.at(old.string()), fs::file_size(old));
}

TEST_F(CaptureThread, SwitchedOffItWaitsForTheSwitchNotTheClock) {
  transcript("claude", "p/baseline.jsonl", claude_line("user", "q") + claude_line("assistant", "a"), kMoment - 1000);
  ok("agent_set_enabled", {{"enabled", true}});
  clock.pass();
  ok("agent_set_enabled", {{"enabled", false}});
  transcript("claude", "p/t.jsonl", claude_line("user", "q") + claude_line("assistant", "a"), kMoment - 1000);
  // The sleep under way ends; the thread then finds capture off and waits for the switch.
  const std::uint64_t sleeps = clock.sleeps();
  clock.release();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(clock.sleeps(), sleeps) << "no further sleep while off";
  EXPECT_TRUE(take_events().empty());
  // Switched on (the baseline kept, so the new transcript is not in it), it sleeps once more and passes.
  ok("agent_set_enabled", {{"enabled", true}});
  clock.pass();
  EXPECT_EQ(take_events().size(), 1u);
}

// A note that cannot be written (AgentChat leads out of the workspace): the page is told once, the
// log says why, nothing is recorded, and once the cause is gone a later pass captures it.
TEST_F(CaptureThread, ANoteThatCannotBeWrittenIsToldOnceAndTriedAgain) {
  const scrivlane::testing::TempDir elsewhere;
  fs::create_directory_symlink(elsewhere.path, root / "AgentChat");
  ok("agent_set_enabled", {{"enabled", true}});
  const fs::path chat = transcript("claude", "p/chat.jsonl", claude_line("user", "q") + claude_line("assistant", "a"),
                                   clock.seconds() - 100);
  const std::size_t logged = read_file(log).size();
  run_for(10);
  EXPECT_EQ(take_events(), std::vector<json::Value>{(json::Value{{"notes", json::Value::array()}, {"failed", 1}})});
  EXPECT_FALSE(store->lock()->offsets.contains(chat.string()));
  EXPECT_FALSE(decode_store(read_file(store_path().value())).value().offsets.contains(chat.string()));
  const std::string told = "对话归档失败，稍后重试 " + chat.string() + ": 归档写入失败 ";
  EXPECT_NE(read_file(log).find(told, logged), std::string::npos);
  EXPECT_TRUE(fs::is_empty(elsewhere.path));

  run_for(kRetryAfter.count() * 2);
  EXPECT_TRUE(take_events().empty()) << "told once";
  const std::string lines = read_file(log).substr(logged);
  EXPECT_EQ(lines.find(told, lines.find(told) + 1), std::string::npos) << "logged once";

  fs::remove(root / "AgentChat");
  run_for(kRetryAfter.count());
  const std::vector<json::Value> captured = take_events();
  ASSERT_EQ(captured.size(), 1u);
  EXPECT_EQ(captured[0]["notes"].size(), 1u);
  EXPECT_EQ(captured[0]["failed"], 0);
  EXPECT_EQ(store->lock()->offsets.at(chat.string()), fs::file_size(chat));
  ok("agent_set_enabled", {{"enabled", false}});
}

class Pass : public AgentTest {
 protected:
  std::vector<fs::path> pass(std::int64_t now) { return capture_pass(*store, root, at(now), failing).notes; }
  FailingTranscripts failing;
};

TEST_F(Pass, QuietPeriodSizesAndFailures) {
  const std::string two = claude_line("user", "q") + claude_line("assistant", "a");
  const fs::path quiet = transcript("claude", "p/quiet.jsonl", two, kMoment - 90);
  const fs::path busy = transcript("claude", "p/busy.jsonl", two, kMoment - 89);
  const fs::path future = transcript("claude", "p/future.jsonl", two, kMoment + 60);
  const fs::path short_one = transcript("qoder", "p/short.jsonl", claude_line("user", "q"), kMoment - 100);
  fs::create_directories(home_join(".codex/sessions"));
  fs::create_symlink(home_join(".codex/sessions/gone"), home_join(".codex/sessions/dangling.jsonl"));

  EXPECT_EQ(pass(kMoment), std::vector<fs::path>{note_rel_path(source("claude"), "对话", kMoment - 90)});
  const AgentStore recorded = *store->lock();
  EXPECT_EQ(recorded.offsets.size(), 1u) << "only a transcript whose note was written";
  EXPECT_FALSE(recorded.offsets.contains(short_one.string())) << "too short for a note: not captured";
  EXPECT_FALSE(recorded.offsets.contains(busy.string()));
  EXPECT_FALSE(recorded.offsets.contains(future.string()));

  // Three quiet growths in one pass: one list with three notes, in the order found.
  write_file(short_one, claude_line("user", "q") + claude_line("assistant", "now two"));
  set_mtime(short_one, kMoment - 100);
  EXPECT_EQ(pass(kMoment + 200).size(), 3u);

  // Rewritten shorter than recorded: left until it grows beyond.
  write_file(quiet, "{\"type\":\"user\",\"message\":{\"content\":\"x\"}}\n{\"type\":\"assistant\",\"message\":{\"content\":\"y\"}}\n");
  ASSERT_LT(fs::file_size(quiet), recorded.offsets.at(quiet.string()));
  set_mtime(quiet, kMoment);
  EXPECT_TRUE(pass(kMoment + 1000).empty());
}

// Untitled conversations last written in the same second share a name: each gets a note of its
// own (" 2", " 3", ...), and importing them again, as after a restore, finds each its own note.
TEST_F(Pass, ConversationsOfTheSameSecondEachKeepTheirNote) {
  constexpr int kCount = 10;
  for (int i = 0; i < kCount; ++i) {
    const std::string n = std::to_string(i);
    transcript("codex", "2026/03/01/rollout-" + n + ".jsonl", codex_line("user", "question " + n) + codex_line("assistant", "a"),
               kMoment - 100);
  }
  const std::vector<fs::path> notes = pass(kMoment);
  ASSERT_EQ(notes.size(), static_cast<std::size_t>(kCount));
  const fs::path plain = note_rel_path(source("codex"), "对话", kMoment - 100);
  std::set<fs::path> expected{plain};
  for (int n = 2; n <= kCount; ++n) expected.insert(plain.parent_path() / ("对话 171322 " + std::to_string(n) + ".md"));
  EXPECT_EQ(std::set<fs::path>(notes.begin(), notes.end()), expected);
  std::set<std::string> questions;
  for (const fs::path& note : notes) {
    const std::string text = read_file(root / note);
    questions.insert(text.substr(text.find("question")));
  }
  EXPECT_EQ(questions.size(), static_cast<std::size_t>(kCount)) << "each note holds its own conversation";
  EXPECT_EQ(store->lock()->offsets.size(), static_cast<std::size_t>(kCount));

  ok("agent_set_enabled", {{"enabled", true}});
  const json::Value imported = ok("agent_import_history");
  std::set<fs::path> again;
  for (const json::Value& note : imported["notes"]) again.insert(note.get<std::string>());
  EXPECT_EQ(again, expected);
  EXPECT_EQ(static_cast<std::size_t>(std::distance(fs::directory_iterator((root / plain).parent_path()), {})),
            static_cast<std::size_t>(kCount));
  ok("agent_set_enabled", {{"enabled", false}});
}

// A captured note the user edited (and the editor saved): switching capture off and on and
// importing the history again files the new version beside it and leaves the user's bytes.
TEST_F(Pass, ANoteTheUserEditedIsNeverOverwritten) {
  const fs::path chat = transcript("claude", "p/chat.jsonl", claude_line("user", "q") + claude_line("assistant", "a"), kMoment - 100);
  const std::vector<fs::path> notes = pass(kMoment);
  ASSERT_EQ(notes.size(), 1u);
  const fs::path note = root / notes[0];
  const std::string captured = read_file(note);
  save_store(*store);
  const AgentStore saved = decode_store(read_file(store_path().value())).value();
  EXPECT_EQ(saved.notes.at(note.string()).transcript, chat.string());
  EXPECT_EQ(saved.notes.at(note.string()).digest, sha256_hex(captured));

  const std::string edited = captured + "\nMy own conclusion.\n";
  write_file(note, edited);
  ok("agent_set_enabled", {{"enabled", true}});
  json::Value imported = ok("agent_import_history");
  const fs::path beside = notes[0].parent_path() / (notes[0].stem().string() + " 2.md");
  EXPECT_EQ(imported["notes"], json::Value::array({beside.string()}));
  EXPECT_EQ(read_file(note), edited);
  EXPECT_EQ(read_file(root / beside), captured);

  ok("agent_set_enabled", {{"enabled", false}});
  ok("agent_set_enabled", {{"enabled", true}});
  imported = ok("agent_import_history");
  EXPECT_EQ(imported["notes"], json::Value::array({beside.string()})) << "its own note, unchanged: no third copy";
  EXPECT_EQ(read_file(note), edited);
  ok("agent_set_enabled", {{"enabled", false}});
}

// Bad bytes do not keep a conversation out: one with an invalid byte is captured, one torn inside a
// character at its end is captured as far as it is whole and again, whole, once it grows.
TEST_F(Pass, BadBytesDoNotKeepAConversationOut) {
  const std::string two = claude_line("user", "q") + claude_line("assistant", "a");
  const fs::path bad = transcript("qoder", "p/bad.jsonl", two + "{\"type\":\"user\",\"message\":{\"content\":\"x\xFFy\"}}\n", kMoment - 100);
  const fs::path torn = transcript("claude", "p/torn.jsonl", two + "{\"type\":\"user\",\"message\":{\"content\":\"\xE4\xBD", kMoment - 100);
  const std::vector<fs::path> first = pass(kMoment);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(read_file(root / first[0]), "# 对话\n\n## 用户\n\nq\n\n## Claude\n\na\n") << "the whole of the torn one";
  EXPECT_EQ(read_file(root / first[1]), "# 对话\n\n## 用户\n\nq\n\n## Claude\n\na\n\n## 用户\n\nx\uFFFDy\n");
  EXPECT_EQ(store->lock()->offsets.at(bad.string()), fs::file_size(bad));

  write_file(torn, two + claude_line("user", "你好"));
  set_mtime(torn, kMoment);
  const std::vector<fs::path> grown = pass(kMoment + 100);
  ASSERT_EQ(grown.size(), 1u);
  EXPECT_EQ(read_file(root / grown[0]), "# 对话\n\n## 用户\n\nq\n\n## Claude\n\na\n\n## 用户\n\n你好\n");
  EXPECT_EQ(store->lock()->offsets.at(torn.string()), fs::file_size(torn));
}

// A capture killed mid-write left its temporary file: the next note filed in that folder removes
// it, and leaves those of writers still running.
TEST_F(Pass, TemporaryFilesOfEndedWritersAreRemoved) {
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  transcript("codex", "rollout.jsonl", codex_line("user", "q") + codex_line("assistant", "a"), kMoment - 100);
  const fs::path folder = root / note_rel_path(source("codex"), "对话", kMoment - 100).parent_path();
  fs::create_directories(folder);
  const std::string dead = ".对话 171322.md.scrivlane-tmp-" + std::to_string(ended) + "-0";
  const std::string other = ".对话 160000.md.scrivlane-tmp-" + std::to_string(ended) + "-4";
  const std::string running = ".对话 171322.md.scrivlane-tmp-" + std::to_string(::getppid()) + "-1";
  const std::string mine = ".对话 171322.md.scrivlane-tmp-" + std::to_string(::getpid()) + "-9";
  for (const std::string& name : {dead, other, running, mine}) write_file(folder / name, std::string(83000, 'x'));
  ASSERT_EQ(pass(kMoment).size(), 1u);
  EXPECT_FALSE(fs::exists(folder / dead));
  EXPECT_FALSE(fs::exists(folder / other));
  EXPECT_TRUE(fs::exists(folder / running)) << "another process may be writing it";
  EXPECT_TRUE(fs::exists(folder / mine)) << "another thread of ours may be writing it";
}

TEST_F(Pass, SettingTheSameValueChangesNothing) {
  transcript("claude", "p/t.jsonl", "x");
  const std::size_t logged = read_file(log).size();
  const json::Value status = ok("agent_set_enabled", {{"enabled", false}});
  EXPECT_EQ(status["enabled"], false);
  EXPECT_FALSE(fs::exists(store_path().value())) << "no save";
  EXPECT_EQ(read_file(log).size(), logged) << "no log line";

  ok("agent_set_enabled", {{"enabled", true}});
  EXPECT_NE(read_file(log).find("对话收集开关: true", logged), std::string::npos);
  EXPECT_TRUE(fs::exists(store_path().value()));
  EXPECT_TRUE(capture_switch().enabled.load());
  const std::vector<std::string> baseline = store->lock()->legacy;
  EXPECT_EQ(baseline.size(), 1u);
  ok("agent_set_enabled", {{"enabled", true}});
  EXPECT_EQ(store->lock()->legacy, baseline);
  ok("agent_set_enabled", {{"enabled", false}});
  EXPECT_FALSE(capture_switch().enabled.load());
}

TEST_F(Pass, AfterAnImportSwitchingOnAgainTakesAFreshBaseline) {
  const fs::path t = transcript("claude", "p/t.jsonl", claude_line("user", "q") + claude_line("assistant", "a"));
  ok("agent_set_enabled", {{"enabled", true}});
  EXPECT_EQ(ok("agent_import_history")["notes"].size(), 1u);
  ok("agent_set_enabled", {{"enabled", false}});
  ok("agent_set_enabled", {{"enabled", true}});
  EXPECT_EQ(store->lock()->legacy, std::vector<std::string>{t.string()}) << "already converted, yet in the new baseline";
  ok("agent_set_enabled", {{"enabled", false}});
}

// A baseline transcript whose note cannot be written stays in the baseline, unrecorded, and the
// answer counts it; once the cause is gone, the next import captures it.
TEST_F(Pass, ABaselineTranscriptThatCannotBeFiledIsKeptForTheNextImport) {
  const fs::path a = transcript("claude", "p/a.jsonl", claude_line("user", "q") + claude_line("assistant", "a"));
  const scrivlane::testing::TempDir elsewhere;
  struct Case {
    const char* name;
    std::function<void()> block;
    std::function<void()> mend;
    const char* why;
  };
  const Case cases[] = {
      {"the workspace lies below a file",
       [&] {
         write_file(dir.path / "blocked", "");
         ASSERT_TRUE(vault::save_workspace_config(dir.path / "blocked/w"));
       },
       [&] {
         fs::remove(dir.path / "blocked");
         ASSERT_TRUE(vault::save_workspace_config(root));
       },
       "归档目录创建失败: Not a directory"},
      {"AgentChat is a link leading outside", [&] { fs::create_directory_symlink(elsewhere.path, root / "AgentChat"); },
       [&] { fs::remove(root / "AgentChat"); }, "越权路径"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root / "AgentChat");
    *store->lock() = AgentStore{};
    c.block();
    const std::size_t logged = read_file(log).size();
    EXPECT_EQ(ok("agent_set_enabled", {{"enabled", true}})["pending"], 1);
    EXPECT_EQ(ok("agent_import_history"), (json::Value{{"notes", json::Value::array()}, {"failed", 1}}));
    EXPECT_EQ(ok("agent_status")["pending"], 1) << "still to import";
    const AgentStore saved = decode_store(read_file(store_path().value())).value();
    EXPECT_EQ(saved.legacy, std::vector<std::string>{a.string()});
    EXPECT_FALSE(saved.offsets.contains(a.string()));
    const std::string lines = read_file(log).substr(logged);
    EXPECT_NE(lines.find("历史对话归档失败，留待再次导入 " + a.string() + ": "), std::string::npos) << lines;
    EXPECT_NE(lines.find(c.why), std::string::npos) << lines;
    EXPECT_TRUE(fs::is_empty(elsewhere.path));

    c.mend();
    const json::Value imported = ok("agent_import_history");
    EXPECT_EQ(imported["notes"].size(), 1u);
    EXPECT_EQ(imported["failed"], 0);
    EXPECT_EQ(ok("agent_status")["pending"], 0);
    ok("agent_set_enabled", {{"enabled", false}});
  }
}

// The import pressed twice before the first answered: each transcript becomes one note, whichever
// import filed it.
TEST_F(Pass, TwoImportsAtOnceFileEachTranscriptOnce) {
  constexpr int kTranscripts = 40;
  for (int i = 0; i < kTranscripts; ++i) {
    transcript("claude", "p/t" + std::to_string(i) + ".jsonl",
               claude_line("user", "question " + std::to_string(i)) + claude_line("assistant", "a"), kMoment - i);
  }
  ok("agent_set_enabled", {{"enabled", true}});
  auto first = std::async(std::launch::async, [&] { return ok("agent_import_history"); });
  auto second = std::async(std::launch::async, [&] { return ok("agent_import_history"); });
  const json::Value a = first.get(), b = second.get();
  EXPECT_EQ(a["notes"].size() + b["notes"].size(), static_cast<std::size_t>(kTranscripts));
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root / "AgentChat")) files += entry.is_regular_file();
  EXPECT_EQ(files, static_cast<std::size_t>(kTranscripts));
  ok("agent_set_enabled", {{"enabled", false}});
}

}  // namespace
}  // namespace scrivlane::agent
