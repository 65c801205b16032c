// Drives the scrivlane-cmd tool the way the page drives the application: open, many edit batches
// sent without waiting for replies, then save; checks the file on disk and every event.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <random>

#include "app/session/sessions.h"
#include "app/session/tests/session_fixture.h"
#include "base/json_value.h"

namespace scrivlane::session {
namespace {

namespace fs = std::filesystem;
using testing::Preview;
using testing::read_file;
using testing::write_file;

struct Request {
  std::string cmd;
  json::Value args;
};

// Runs the tool over all requests at once and returns its output lines, parsed.
std::vector<json::Value> run_tool(const fs::path& dir, const std::vector<Request>& requests) {
  std::string input;
  for (const Request& r : requests) input += json::Value{{"cmd", r.cmd}, {"args", r.args}}.dump() + "\n";
  write_file(dir / "in.jsonl", input);
  // Bounded: a request that stalls the tool fails the test instead of hanging it.
  const std::string command = "timeout 120 " + std::string(SCRIVLANE_CMD) + " < '" + (dir / "in.jsonl").string() +
                              "' > '" + (dir / "out.jsonl").string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
  std::vector<json::Value> lines;
  std::istringstream out(read_file(dir / "out.jsonl"));
  for (std::string line; std::getline(out, line);) lines.push_back(json::parse(line).value());
  return lines;
}

std::vector<BlockView> block_views(const json::Value& blocks) {
  std::vector<BlockView> views;
  for (const auto& b : blocks) {
    BlockView v{b["id"], b["start"], b["end"], b["line"], std::nullopt};
    if (!b["html"].is_null()) v.html = b["html"].get<std::string>();
    views.push_back(std::move(v));
  }
  return views;
}

// Random typing, deleting and pasting, in ASCII so editor offsets equal byte offsets here.
std::vector<Edit> random_batch(std::mt19937& rng, const std::string& text) {
  const char* pieces[] = {"a", "b", " ", "\n", "\n\n", "# ", "- ", "```\n", "> ", "*x*", "1. "};
  std::vector<Edit> batch;
  std::uint64_t limit = text.size();
  const int count = std::uniform_int_distribution<int>(1, 3)(rng);
  for (int i = 0; i < count && limit > 0; ++i) {
    const std::uint64_t start = std::uniform_int_distribution<std::uint64_t>(0, limit)(rng);
    const std::uint64_t end = std::min(limit, start + std::uniform_int_distribution<std::uint64_t>(0, 3)(rng));
    batch.push_back(Edit{start, end, rng() % 4 ? pieces[rng() % std::size(pieces)] : ""});
    limit = start;  // the next edit lies before this one: descending, not overlapping
  }
  return batch;
}

std::string applied(std::string text, const std::vector<Edit>& batch) {
  for (const Edit& e : batch) text.replace(e.start, e.end - e.start, e.insert);
  return text;
}

json::Value edits_json(const std::vector<Edit>& batch) {
  json::Value edits = json::Value::array();
  for (const Edit& e : batch) edits.push_back({{"start", e.start}, {"end", e.end}, {"insert", e.insert}});
  return edits;
}

// The blocks a fresh session renders for `text`.
std::vector<std::string> fresh_render(const fs::path& dir, const std::string& text) {
  write_file(dir / "fresh.md", text);
  Sessions sessions;
  return testing::htmls(testing::open_doc(sessions, dir / "fresh.md")->blocks);
}

void run_session(const std::string& on_disk, LineBreak style) {
  scrivlane::testing::TempDir dir;
  const fs::path path = dir.path / "doc.md";
  write_file(path, on_disk);
  const std::string path_text = path.string();

  std::mt19937 rng(42);
  std::vector<Request> requests{{"doc_open", {{"path", path_text}}}};
  std::vector<std::string> texts{to_lf(on_disk)};  // the text after each batch
  for (int i = 0; i < 150; ++i) {
    const std::vector<Edit> batch = random_batch(rng, texts.back());
    texts.push_back(applied(texts.back(), batch));
    requests.push_back({"doc_edit", {{"path", path_text}, {"edits", edits_json(batch)}}});
  }
  requests.push_back({"doc_save", {{"path", path_text}}});
  const std::vector<json::Value> lines = run_tool(dir.path, requests);

  // open reply, then an event and its reply per batch, then the save reply: nothing overtakes.
  ASSERT_EQ(lines.size(), 1 + 2 * 150 + 1);
  ASSERT_EQ(lines[0]["seq"], 0);
  Preview preview;
  preview.apply(block_views(lines[0]["ok"]["blocks"]));
  for (std::size_t i = 1; i <= 150; ++i) {
    const json::Value& event = lines[2 * i - 1];
    const json::Value& reply = lines[2 * i];
    ASSERT_EQ(event["event"], "scrivlane://blocks-updated") << i;
    ASSERT_EQ(reply["seq"], i);
    ASSERT_TRUE(reply.contains("ok")) << reply.dump();
    EXPECT_EQ(event["payload"]["full"], reply["ok"]["full"]);
    const json::Value& payload = event["payload"];
    if (payload.contains("splice")) {
      preview.splice(block_views(payload["blocks"]), payload["splice"]["at"], payload["splice"]["removed"]);
    } else {
      preview.apply(block_views(payload["blocks"]));
    }
    ASSERT_EQ(preview.rendered(), fresh_render(dir.path, texts[i])) << "batch " << i << ":\n" << texts[i];
  }
  EXPECT_EQ(lines.back(), json::Value({{"seq", 151}, {"ok", nullptr}}));
  EXPECT_EQ(read_file(path), from_lf(texts.back(), style));
}

TEST(ScrivlaneCmd, ManyBatchesInFlightLandInOrder) {
  run_session("# Notes\n\nSome text here.\n\n- one\n- two\n\n```\ncode\n```\n", LineBreak::Lf);
}

TEST(ScrivlaneCmd, ACrlfFileKeepsItsLineBreaks) {
  const std::string crlf = "# Notes\r\n\r\nSome text here.\r\n\r\n- one\r\n- two\r\n";
  run_session(crlf, LineBreak::CrLf);

  // Opened and saved untouched, its bytes come back exactly.
  scrivlane::testing::TempDir dir;
  write_file(dir.path / "c.md", crlf);
  const std::string p = (dir.path / "c.md").string();
  const auto lines = run_tool(dir.path, {{"doc_open", {{"path", p}}}, {"doc_save", {{"path", p}}}});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(read_file(dir.path / "c.md"), crlf);
}

TEST(ScrivlaneCmd, BadRequestsAreAnsweredClearly) {
  scrivlane::testing::TempDir dir;
  write_file(dir.path / "in.jsonl", "not json\n{\"args\":{}}\n{\"cmd\":\"nope\"}\n{\"cmd\":\"ai_capabilities\"}\n");
  const std::string command = std::string(SCRIVLANE_CMD) + " < '" + (dir.path / "in.jsonl").string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  EXPECT_EQ(::pclose(pipe), 0);
  EXPECT_EQ(out,
            "{\"seq\":0,\"error\":\"invalid request: invalid literal at line 1 column 2\"}\n"
            "{\"seq\":1,\"error\":\"invalid request: expected {\\\"cmd\\\": name, \\\"args\\\": {...}}\"}\n"
            "{\"seq\":2,\"error\":\"Command nope not found\"}\n"
            "{\"seq\":3,\"ok\":false}\n");
}

// A pipe without a writer, one whose writer never writes, and an endless device: each is refused
// at once (as a document, and as a file to take into the workspace), and the document commands
// queued behind them are answered, in order, as usual.
TEST(ScrivlaneCmd, AStuckReadHoldsUpNoLaterCommand) {
  scrivlane::testing::TempDir dir(scrivlane::testing::home());
  const fs::path lonely = dir.path / "lonely.md";
  const fs::path held = dir.path / "held.md";
  ASSERT_EQ(::mkfifo(lonely.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(held.c_str(), 0600), 0);
  const int writer = ::open(held.c_str(), O_RDWR | O_CLOEXEC);  // holds the pipe open, writes nothing
  ASSERT_GE(writer, 0);
  const fs::path note = dir.path / "note.md";
  write_file(note, "# Note\n");
  const std::string refused = "不是普通文件（设备、管道或套接字），无法打开或保存";
  const std::vector<Request> requests{
      {"doc_open", {{"path", lonely.string()}}},
      {"doc_open", {{"path", held.string()}}},
      {"doc_open", {{"path", "/dev/zero"}}},
      {"note_adopt", {{"path", lonely.string()}}},
      {"doc_open", {{"path", note.string()}}},
      {"doc_edit", {{"path", note.string()}, {"edits", {{{"start", 7}, {"end", 7}, {"insert", "more\n"}}}}}},
      {"doc_save", {{"path", note.string()}}},
      {"doc_close", {{"path", note.string()}}},
  };
  const std::vector<json::Value> lines = run_tool(dir.path, requests);
  ::close(writer);
  std::vector<json::Value> replies;
  for (const json::Value& line : lines) {
    if (line.contains("seq")) replies.push_back(line);
  }
  ASSERT_EQ(replies.size(), requests.size());
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(replies[i], json::Value({{"seq", i}, {"error", refused}})) << i;
  EXPECT_EQ(replies[3]["error"], "收编文件失败: " + lonely.string() + ": not a regular file");
  for (std::size_t i = 4; i < replies.size(); ++i) {
    EXPECT_EQ(replies[i]["seq"], i);
    EXPECT_TRUE(replies[i].contains("ok")) << replies[i].dump().substr(0, 200);
  }
  EXPECT_EQ(read_file(note), "# Note\nmore\n");
}

// Requests a hostile page or pipe could send: a repeated "cmd" or "args" is ambiguous and refused,
// and a request nested 100,000 deep (a 200 KB line) is refused instead of overflowing the stack;
// the tool goes on answering.
TEST(ScrivlaneCmd, AmbiguousAndBottomlessRequestsAreRefused) {
  scrivlane::testing::TempDir dir(scrivlane::testing::home());
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  write_file(dir.path / "in.jsonl",
             "{\"cmd\":\"ai_capabilities\",\"cmd\":\"note_create\",\"args\":{}}\n"
             "{\"cmd\":\"ai_capabilities\",\"args\":{},\"args\":{}}\n"
             "{\"cmd\":\"note_create\",\"args\":{\"name\":" + deep + "}}\n"
             "{\"cmd\":\"note_create\",\"args\":{\"name\":\"a\",\"name\":\"b\"}}\n"
             "{\"cmd\":\"ai_capabilities\"}\n");
  const std::string command = "timeout 120 " + std::string(SCRIVLANE_CMD) + " < '" + (dir.path / "in.jsonl").string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  EXPECT_EQ(::pclose(pipe), 0);
  // note_create answers from the document strand, perhaps after the requests that follow it.
  std::vector<std::string> lines;
  std::istringstream stream(out);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "{\"seq\":0,\"error\":\"invalid request: duplicate field `cmd`\"}",
                       "{\"seq\":1,\"error\":\"invalid request: duplicate field `args`\"}",
                       "{\"seq\":2,\"error\":\"invalid request: recursion limit exceeded at line 1 column 163\"}",
                       "{\"seq\":3,\"error\":\"invalid args `name` for command `note_create`: duplicate field `name`\"}",
                       "{\"seq\":4,\"ok\":false}",
                   }));
}

}  // namespace
}  // namespace scrivlane::session
