#include "app/session/document_commands.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <future>
#include <mutex>

#include "app/command/dispatcher.h"
#include "app/commands.h"
#include "app/session/tests/session_fixture.h"
#include "app/state.h"

namespace scrivlane::session {
namespace {

namespace fs = std::filesystem;

// Drives the real command table and keeps events and replies in one log, in the order they came.
struct Page {
  std::mutex mutex;
  std::vector<std::string> log;  // "event <payload>" or "reply <json>" / "error <text>"
  AppState state;
  Dispatcher dispatcher{all_commands(state), nullptr};

  Page() {
    dispatcher.emit = [this](std::string_view name, std::string_view payload) {
      EXPECT_EQ(name, kBlocksUpdated);
      const std::lock_guard lock(mutex);
      log.push_back("event " + std::string(payload));
    };
  }

  CommandReply call(std::string_view name, const json::Value& args) {
    std::promise<CommandReply> promise;
    dispatcher.invoke(name, args.dump(), [&](CommandReply reply) {
      {
        const std::lock_guard lock(mutex);
        log.push_back(reply ? "reply " + *reply : "error " + reply.error());
      }
      promise.set_value(std::move(reply));
    });
    return promise.get_future().get();
  }

  std::size_t sessions() { return state.sessions->lock()->size(); }
};

json::Value parsed(const std::string& text) {
  return json::parse(text).value();
}

TEST(DocumentCommands, ArgumentsAreCheckedBeforeAnyBodyRuns) {
  Page page;
  EXPECT_EQ(page.call("doc_open", json::Value::object()).error(),
            "invalid args `path` for command `doc_open`: command doc_open missing required key path");
  EXPECT_EQ(page.call("doc_edit", {{"path", "/a.md"}, {"edits", {{{"end", 1}, {"insert", ""}}}}}).error(),
            "invalid args `edits` for command `doc_edit`: missing field `start`");
  EXPECT_EQ(page.call("doc_edit", {{"path", "/a.md"}, {"edits", {{{"start", -1}, {"end", 1}, {"insert", ""}}}}}).error(),
            "invalid args `edits` for command `doc_edit`: invalid value: integer `-1`, expected u64");
  EXPECT_EQ(page.call("doc_save", {{"path", true}}).error(),
            "invalid args `path` for command `doc_save`: invalid type: boolean `true`, expected a string");
  EXPECT_EQ(page.call("Doc_open", {{"path", "/a.md"}}).error(), "Command Doc_open not found");
  EXPECT_EQ(page.call("ai_capabilities", {{"anything", 1}}).value(), "false");
  EXPECT_EQ(page.sessions(), 0u);
}

TEST(DocumentCommands, AnEditEmitsItsBlocksBeforeItsReply) {
  scrivlane::testing::TempDir dir;
  const fs::path path = dir.path / "a.md";
  testing::write_file(path, "# A\n\nfirst\n\nsecond\n");
  Page page;
  const json::Value snapshot = parsed(page.call("doc_open", {{"path", path.string()}}).value());
  EXPECT_EQ(snapshot["path"], path.string());
  EXPECT_EQ(snapshot["text"], "# A\n\nfirst\n\nsecond\n");
  EXPECT_EQ(snapshot["blocks"].size(), 3u);
  EXPECT_FALSE(snapshot["cssLight"].get<std::string>().empty());

  // The request spells the path differently; the event carries the request's spelling.
  const std::string spelled = dir.path.string() + "//a.md";
  page.log.clear();
  const json::Value reply =
      parsed(page.call("doc_edit", {{"path", spelled}, {"edits", {{{"start", 10}, {"end", 10}, {"insert", "!"}}}}})
                 .value());
  ASSERT_EQ(page.log.size(), 2u);
  ASSERT_TRUE(page.log[0].starts_with("event "));
  const json::Value event = parsed(page.log[0].substr(6));
  EXPECT_EQ(event["path"], spelled);
  EXPECT_EQ(event["full"], reply["full"]);
  std::vector<std::uint64_t> with_html;
  for (const auto& block : event["blocks"]) {
    if (!block["html"].is_null()) with_html.push_back(block["id"]);
  }
  EXPECT_EQ(reply["dirty"], json::Value(with_html));
  EXPECT_EQ(with_html.size(), 1u);
  EXPECT_EQ(event["blocks"][1]["html"], "<p>first!</p>\n");

  EXPECT_EQ(page.call("doc_save", {{"path", path.string()}}).value(), "null");
  EXPECT_EQ(testing::read_file(path), "# A\n\nfirst!\n\nsecond\n");
}

TEST(DocumentCommands, ARefusedBatchSendsNoEventAndChangesNothing) {
  scrivlane::testing::TempDir dir;
  const fs::path path = dir.path / "a.md";
  testing::write_file(path, "0123456789");
  Page page;
  ASSERT_TRUE(page.call("doc_open", {{"path", path.string()}}));
  page.log.clear();
  const json::Value ascending = {{{"start", 0}, {"end", 1}, {"insert", "x"}}, {{"start", 3}, {"end", 4}, {"insert", "y"}}};
  EXPECT_EQ(page.call("doc_edit", {{"path", path.string()}, {"edits", ascending}}).error(),
            "编辑批次必须按 start 降序且互不重叠");
  EXPECT_EQ(page.log.size(), 1u);
  // Changed on disk meanwhile: only an explicit overwrite replaces that, and then with the unchanged text.
  testing::write_file(path, "overwritten");
  EXPECT_EQ(page.call("doc_save", {{"path", path.string()}, {"overwrite", true}}).value(), "null");
  EXPECT_EQ(testing::read_file(path), "0123456789");

  EXPECT_EQ(page.call("doc_close", {{"path", path.string()}}).value(), "null");
  EXPECT_EQ(page.call("doc_close", {{"path", "/never/opened.md"}}).value(), "null");
  EXPECT_EQ(page.call("doc_save", {{"path", path.string()}}).error(), "文档不在打开列表中");
  EXPECT_EQ(page.call("doc_edit", {{"path", path.string()}, {"edits", json::Value::array()}}).error(),
            "文档不在打开列表中");
}

// Another program's change is never overwritten unseen: the save fails with a text the page shows,
// the session keeps the editor's text, later saves keep failing, and only an explicit overwrite
// replaces the file.
TEST(DocumentCommands, AChangeOnDiskIsNotOverwritten) {
  scrivlane::testing::TempDir dir(scrivlane::testing::home());
  const fs::path path = dir.path / "a.md";
  testing::write_file(path, "old\n");
  Page page;
  const json::Value at_path = {{"path", path.string()}};
  ASSERT_TRUE(page.call("doc_open", at_path));
  ASSERT_TRUE(page.call("doc_edit", {{"path", path.string()}, {"edits", {{{"start", 0}, {"end", 0}, {"insert", "mine "}}}}}));
  testing::write_file(path, "theirs\n");
  const std::string changed = "文件已被其他程序修改，为免覆盖未保存；编辑器中的内容仍保留";
  EXPECT_EQ(page.call("doc_save", at_path).error(), changed);
  EXPECT_EQ(page.call("doc_save", at_path).error(), changed) << "the next save does not overwrite either";
  EXPECT_EQ(testing::read_file(path), "theirs\n");
  EXPECT_EQ(parsed(page.call("doc_open", at_path).value())["text"], "mine old\n");
  EXPECT_EQ(page.call("doc_save", {{"path", path.string()}, {"overwrite", true}}).value(), "null");
  EXPECT_EQ(testing::read_file(path), "mine old\n");
  EXPECT_EQ(page.call("doc_save", at_path).value(), "null") << "saves go on from what was written";
}

TEST(DocumentCommands, SaveFailuresSayWhy) {
  const struct {
    std::string name;
    std::function<void(const fs::path& path)> meanwhile;
    std::string error;
  } cases[] = {
      {"read-only", [](const fs::path& path) { ::chmod(path.c_str(), 0444); }, "文件是只读的，未保存"},
      {"a pipe where the file was",
       [](const fs::path& path) {
         fs::remove(path);
         ::mkfifo(path.c_str(), 0600);
       },
       "不是普通文件（设备、管道或套接字），无法打开或保存"},
      {"its folder gone", [](const fs::path& path) { fs::remove_all(path.parent_path()); },
       "文件写入失败: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scrivlane::testing::TempDir dir(scrivlane::testing::home());
    const fs::path path = dir.path / "sub/a.md";
    fs::create_directories(path.parent_path());
    testing::write_file(path, "text");
    Page page;
    ASSERT_TRUE(page.call("doc_open", {{"path", path.string()}}));
    c.meanwhile(path);
    EXPECT_EQ(page.call("doc_save", {{"path", path.string()}}).error(), c.error);
    EXPECT_EQ(page.sessions(), 1u) << "the session and its text stay";
  }
}

}  // namespace
}  // namespace scrivlane::session
