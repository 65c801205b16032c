// Transcripts on a file system whose reads never answer: the read is given up after its stall,
// the store's lock is never held across it, and the device is not read again until it answers.
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/agent/capture.h"
#include "app/agent/filing.h"
#include "app/agent/tests/agent_fixture.h"
#include "app/agent/transcript_read.h"
#include "tests/support/hung_fs.h"

namespace scrivlane::agent {
namespace {

using namespace testing;
using namespace std::chrono_literals;

class HungFiles : public AgentTest {
 protected:
  // Sends a command and hands back its reply to wait for.
  std::future<CommandReply> send(std::string_view name) {
    auto reply = std::make_shared<std::promise<CommandReply>>();
    std::future<CommandReply> answer = reply->get_future();
    EXPECT_TRUE(dispatcher.invoke_handler(name, json::Value::object(), [reply](CommandReply r) { reply->set_value(std::move(r)); }));
    return answer;
  }
  static json::Value parsed(std::future<CommandReply>& reply) {
    const CommandReply answer = reply.get();
    EXPECT_TRUE(answer.ok());
    return answer.ok() ? json::parse(*answer).value() : json::Value();
  }

  // The share, with one transcript whose reads hang, linked in as a project folder.
  void SetUp() override {
    AgentTest::SetUp();
    share.emplace(dir.path / "share", std::map<std::string, std::string>{{"stuck.jsonl", two}});
    if (!share->mounted()) GTEST_SKIP() << "FUSE cannot be mounted here";
    fs::create_directories(home_join(".claude/projects"));
    fs::create_directory_symlink(share->path(), home_join(".claude/projects/share"));
  }

  // Waits a while for a read to hang on the share.
  void await_held_read() {
    for (int i = 0; i < 500 && share->held() == 0; ++i) std::this_thread::sleep_for(10ms);
  }

  const std::string two = claude_line("user", "q") + claude_line("assistant", "a");
  const fs::path stuck = home_join(".claude/projects/share/stuck.jsonl");
  std::optional<scrivlane::testing::HungFs> share;
};

TEST_F(HungFiles, ATranscriptThatNeverAnswersHoldsNothingUp) {
  // The hung share's project folder beside one on the local disk.
  transcript("claude", "local/ok.jsonl", two, kMoment - 1000);
  ok("agent_set_enabled", {{"enabled", true}});
  ASSERT_EQ(store->lock()->legacy.size(), 2u);

  // The import blocks in the read; the status is answered meanwhile.
  auto import = send("agent_import_history");
  await_held_read();
  ASSERT_EQ(share->held(), 1u);
  auto status = send("agent_status");
  ASSERT_EQ(status.wait_for(5s), std::future_status::ready) << "agent_status waits for the hung read";
  EXPECT_EQ(parsed(status)["pending"], 1) << "the local one done, the hung one to go";

  // The import gives the read up after its stall: one note, one failure kept for later.
  ASSERT_EQ(import.wait_for(kReadStall + 30s), std::future_status::ready) << "the import waits for ever";
  json::Value imported = parsed(import);
  EXPECT_EQ(imported["notes"].size(), 1u);
  EXPECT_EQ(imported["failed"], 1);
  EXPECT_EQ(store->lock()->legacy, std::vector<std::string>{stuck.string()});
  EXPECT_NE(read_file(log).find("读取转录失败 " + stuck.string() + ": 读取 10 秒无响应，已放弃"), std::string::npos);

  // While that read hangs, its device is not read again: the next import and a capture pass of a
  // new transcript there answer at once, without a second stuck read.
  const std::size_t asked = share->asked();
  auto again = send("agent_import_history");
  ASSERT_EQ(again.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(parsed(again)["failed"], 1);
  EXPECT_EQ(share->asked(), asked);

  // Once the share answers, the read left behind ends and the next import captures the transcript.
  share->release();
  for (int i = 0; i < 500; ++i) {
    auto later = send("agent_import_history");
    imported = parsed(later);
    if (imported["notes"].size() == 1u) break;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(imported, (json::Value{{"notes", {note_rel_path(source("claude"), "对话", 1'000'000'000).string()}}, {"failed", 0}}));
  EXPECT_TRUE(store->lock()->legacy.empty());
  ok("agent_set_enabled", {{"enabled", false}});
}

// The capture pass holds the store's lock only between reads: a status asked while its read hangs
// is answered, and the transcript is left unrecorded for a later pass.
TEST_F(HungFiles, ACapturePassDoesNotHoldTheStoreAcrossARead) {
  FailingTranscripts failing;
  auto pass = std::async(std::launch::async, [&] { return capture_pass(*store, root, std::chrono::system_clock::now(), failing); });
  await_held_read();
  ASSERT_EQ(share->held(), 1u);
  auto status = send("agent_status");
  EXPECT_EQ(status.wait_for(5s), std::future_status::ready) << "agent_status waits for the pass";
  share->release();
  const Captured captured = pass.get();
  EXPECT_EQ(captured.notes.size() + captured.failed, 1u);
  if (captured.failed == 1) {
    EXPECT_FALSE(store->lock()->offsets.contains(stuck.string()));
  }
}

}  // namespace
}  // namespace scrivlane::agent
