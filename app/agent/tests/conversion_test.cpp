// Transcripts of every source, shaped like the real ones, turned into notes: the whole Markdown
// and where it is filed; then the pieces the conversion is made of, as tables of cases.
#include <gtest/gtest.h>

#include "app/agent/dialects.h"
#include "app/agent/filing.h"
#include "app/agent/note_body.h"
#include "app/agent/tests/agent_fixture.h"
#include "app/agent/text_parts.h"
#include "app/agent/transcript_to_note.h"

namespace scrivlane::agent {
namespace {

using namespace testing;

class Conversion : public AgentTest {};

TEST_F(Conversion, EachSourceFormatGivesItsNote) {
  struct Case {
    const char* fixture;
    std::string_view source;
    const char* rel;
  };
  const Case cases[] = {
      // ai-title records, thinking, tool calls and results (string and parts), an image, a system
      // record, a malformed line and a last line still being written.
      {"claude_code", "claude", "AgentChat/Claude Code/2026-03-01/Fix- build-test- 171502.md"},
      // The same records from Qoder, with CRLF line ends.
      {"qoder", "qoder", "AgentChat/Qoder/2026-03-01/对话 171502.md"},
      // Session header, model changes, tool calls with arguments, tool results, custom records.
      {"openclaw", "openclaw", "AgentChat/OpenClaw/2026-03-01/对话 171502.md"},
      // Session metadata, environment context, reasoning, function calls (arguments as JSON text
      // and as an object), long and empty outputs, event messages.
      {"codex", "codex", "AgentChat/Codex/2026-03-01/对话 171502.md"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    const fs::path path = transcript(c.source, std::string(c.fixture) + ".jsonl",
                                     read_file(fs::path("tests/fixtures") / (std::string(c.fixture) + ".jsonl")));
    const auto rel = transcript_to_note(path, root, source(c.source));
    ASSERT_TRUE(rel.ok()) << rel.error().text;
    EXPECT_EQ(rel->string(), c.rel);
    EXPECT_EQ(read_file(root / *rel), read_file(fs::path("tests/fixtures") / (std::string(c.fixture) + ".md")));
  }
  EXPECT_NE(read_file(log).find("对话收集[codex]: " + (home_join(".codex/sessions") / "codex.jsonl").string() + " → " +
                                (root / "AgentChat/Codex/2026-03-01/对话 171502.md").string()),
            std::string::npos);
}

TEST_F(Conversion, TranscriptsThatMakeNoNote) {
  const std::string user = claude_line("user", "only me");
  struct Case {
    const char* name;
    std::string bytes;
    std::string error;  // after the transcript's path where it names one
  };
  // None is worth another try as it stands: none asks for one.
  const Case cases[] = {
      {"one message", user, "消息不足，不成篇"},
      {"a tool-only answer does not count", user + R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Bash","input":{}}]}})" "\n",
       "消息不足，不成篇"},
      {"nothing but malformed lines", "{\n}{\nnull\n\"type\"\n", "消息不足，不成篇"},
      {"empty", "", "消息不足，不成篇"},
      {"binary garbage", user + "\x89PNG\r\n\x1a\n\xff\xfe\x00\x01" + user, "读取转录失败 {path}: stream did not contain valid UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = transcript("claude", "p/t.jsonl", c.bytes);
    const auto rel = transcript_to_note(path, root, source("claude"));
    ASSERT_FALSE(rel.ok());
    std::string expected = c.error;
    if (const auto at = expected.find("{path}"); at != std::string::npos) expected.replace(at, 6, path.string());
    EXPECT_EQ(rel.error().text, expected);
    EXPECT_FALSE(rel.error().retry);
  }
  // A transcript the system cannot read is to be tried again.
  const fs::path missing = home_join(".claude/projects/gone.jsonl");
  const auto gone = transcript_to_note(missing, root, source("claude"));
  EXPECT_EQ(gone.error().text, "读取转录失败 " + missing.string() + ": No such file or directory");
  EXPECT_TRUE(gone.error().retry);
  EXPECT_FALSE(fs::exists(root / "AgentChat/Claude Code"));
}

// Newer Codex rollouts keep the user's prompts only as "user_message" events; older ones as user
// message records, with or without the events beside them. Each prompt is shown once, in order.
TEST_F(Conversion, CodexPromptsFromMessageRecordsOrEvents) {
  const auto item = [](std::string_view role, std::string_view text) {
    return json::Value{{"type", "response_item"},
                       {"payload", {{"type", "message"}, {"role", role}, {"content", {{{"type", "input_text"}, {"text", text}}}}}}}
               .dump() + "\n";
  };
  const auto event = [](std::string_view type, std::string_view message) {
    return json::Value{{"type", "event_msg"}, {"payload", {{"type", type}, {"message", message}, {"kind", "plain"}}}}.dump() + "\n";
  };
  const std::string meta = R"({"type":"session_meta","payload":{"id":"0199","cwd":"/w"}})" "\n";
  const std::string call = R"({"type":"response_item","payload":{"type":"function_call","name":"shell","arguments":"{\"command\":\"ls\"}"}})" "\n"
                           R"({"type":"response_item","payload":{"type":"function_call_output","output":"a.txt"}})" "\n";
  const std::string context = "<environment_context>\n<cwd>/w</cwd>\n</environment_context>";
  struct Case {
    const char* name;
    std::string bytes;
    const char* body;
  };
  const Case cases[] = {
      {"prompts only as events", meta + event("user_message", "first?") + item("assistant", "one") + call +
                                     event("agent_message", "one") + event("user_message", "second?") + item("assistant", "two"),
       "## 用户\n\nfirst?\n\n## Claude\n\none\n\n▸ shell: ls\n\n> a.txt\n\n## 用户\n\nsecond?\n\n## Claude\n\ntwo\n"},
      {"events beside an environment context record", meta + item("user", context) + event("user_message", "q") + item("assistant", "a"),
       "## 用户\n\nq\n\n## Claude\n\na\n"},
      {"both: the records, never twice", meta + item("user", context) + item("user", "q") + event("user_message", "q") +
                                             item("assistant", "a") + item("user", "q2") + event("user_message", "q2") + item("assistant", "a2"),
       "## 用户\n\nq\n\n## Claude\n\na\n\n## 用户\n\nq2\n\n## Claude\n\na2\n"},
      {"an event before the first record, then records", event("user_message", "q") + item("user", "q") + item("assistant", "a"),
       "## 用户\n\nq\n\n## Claude\n\na\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = transcript("codex", "rollout.jsonl", c.bytes);
    const auto rel = transcript_to_note(path, root, source("codex"));
    ASSERT_TRUE(rel.ok()) << rel.error().text;
    EXPECT_EQ(read_file(root / *rel), std::string("# 对话\n\n") + c.body);
  }
  // A prompt alone, from an event, is one message: no note.
  const fs::path lone = transcript("codex", "lone.jsonl", meta + event("user_message", "anyone?"));
  EXPECT_EQ(transcript_to_note(lone, root, source("codex")).error().text, "消息不足，不成篇");
}

TEST_F(Conversion, ALastLineStillBeingWrittenIsLeftForTheNextGrowth) {
  const std::string two = claude_line("user", "q") + claude_line("assistant", "a");
  const fs::path path = transcript("claude", "p/t.jsonl", two + R"({"type":"user","message":{"content":"hal)");
  EXPECT_EQ(read_file(root / transcript_to_note(path, root, source("claude")).value()),
            "# 对话\n\n## 用户\n\nq\n\n## Claude\n\na\n");
  write_file(path, two + claude_line("user", "half and whole"));
  set_mtime(path, kMoment);
  EXPECT_EQ(read_file(root / transcript_to_note(path, root, source("claude")).value()),
            "# 对话\n\n## 用户\n\nq\n\n## Claude\n\na\n\n## 用户\n\nhalf and whole\n");
}

TEST_F(Conversion, OneHugeToolOutputIsCutNotCopied) {
  const std::string output(5u << 20, 'o');
  const json::Value result = {{"type", "user"},
                              {"message", {{"content", {{{"type", "tool_result"}, {"content", output}}}}}}};
  const fs::path path = transcript("claude", "p/t.jsonl",
                                   claude_line("user", "q") + result.dump() + "\n" + claude_line("assistant", "a"));
  const std::string note = read_file(root / transcript_to_note(path, root, source("claude")).value());
  EXPECT_EQ(note, "# 对话\n\n## 用户\n\nq\n\n> " + std::string(2000, 'o') + "…（截断）\n\n## Claude\n\na\n");
}

TEST(NoteRendering, SegmentsInOrder) {
  struct Case {
    const char* name;
    void (*build)(NoteBody&);
    const char* body;
  };
  const Case cases[] = {
      {"answers in a row share one heading",
       [](NoteBody& b) {
         add_text(b, kAssistantHeading, "one");
         add_text(b, kAssistantHeading, "two");
       },
       "## Claude\n\none\n\ntwo\n"},
      {"text, tool, result, text: the heading comes back after the result",
       [](NoteBody& b) {
         add_text(b, kAssistantHeading, "look");
         add_tool(b, "Grep", "TODO");
         add_tool_result(b, "a.rs:1\nb.rs:2");
         add_text(b, kAssistantHeading, "found two");
       },
       "## Claude\n\nlook\n\n▸ Grep: TODO\n\n> a.rs:1\n> b.rs:2\n\n## Claude\n\nfound two\n"},
      {"text after a tool call goes on under its heading",
       [](NoteBody& b) {
         add_text(b, kAssistantHeading, "first");
         add_tool(b, "Bash", "ls");
         add_text(b, kAssistantHeading, "then");
       },
       "## Claude\n\nfirst\n\n▸ Bash: ls\n\nthen\n"},
      {"a text of nothing but environment context leaves no heading",
       [](NoteBody& b) {
         add_text(b, kUserHeading, "<environment_context>\n<cwd>/x</cwd>\n</environment_context>");
         add_text(b, kAssistantHeading, "hi");
       },
       "## Claude\n\nhi\n"},
      {"five line feeds keep two",
       [](NoteBody& b) { add_text(b, kUserHeading, "a\n\n\n\n\nb"); },
       "## 用户\n\na\n\nb\n"},
      {"a result first, then a text",
       [](NoteBody& b) {
         add_tool_result(b, "out");
         add_text(b, kUserHeading, "q");
       },
       "\n> out\n\n## 用户\n\nq\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NoteBody body;
    c.build(body);
    EXPECT_EQ(body.text, c.body);
  }
}

TEST(NoteRendering, CleanText) {
  const std::pair<const char*, const char*> cases[] = {
      {"  a <environment_context>x</environment_context>b  ", "a b"},
      {"<environment_context>1</environment_context><environment_context>2</environment_context>",
       ""},
      {"keep <environment_context>unclosed", "keep <environment_context>unclosed"},
      {"x</environment_context> <environment_context>y</environment_context>z",
       "x</environment_context> z"},
      {"a\n\n\nb\n\nc", "a\n\nb\n\nc"},
      {"\u3000full-width space\u3000", "full-width space"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(clean_text(in), out) << in;
}

TEST(NoteRendering, TitlesForFileNames) {
  const std::pair<std::string, std::string> cases[] = {
      {"Fix: build/test?", "Fix- build-test-"},
      {"a*b\"c<d>e|f\\g", "a-b-c-d-e-f-g"},
      {"tab\there\x7f", "tab-here-"},
      {std::string(40, 'x'), std::string(30, 'x')},
      {"..  ..", "对话"},
      {"", "对话"},
      {"../../etc/passwd", "-..-etc-passwd"},
      {"...hidden...", "hidden"},
      // Never a hidden file: dots and white space are trimmed however they alternate.
      {" . ", "对话"},
      {" . . ... ", "对话"},
      {". .env setup", "env setup"},
      {"\u3000. .. x", "x"},
      {"一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十多余", "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(sanitize_title(in), out) << in;
    EXPECT_EQ(sanitize_title(in).find('/'), std::string::npos);
    EXPECT_FALSE(sanitize_title(in).starts_with('.')) << in;
  }
}

TEST(TextParts, TruncateChars) {
  const std::pair<std::string, std::string> cases[] = {
      {"  abc  ", "abc"},
      {"abcdef", "abc…（截断）"},
      {"中文字符串", "中文字…（截断）"},
      {" ab\n", "ab"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(truncate_chars(in, 3), out) << in;
}

TEST(TextParts, ToolSummaries) {
  struct Case {
    const char* name;
    const char* tool;
    std::string input;
    std::string summary;
  };
  const Case cases[] = {
      {"Bash gives its command", "Bash", R"({"description":"list","command":"ls -la"})", "ls -la"},
      {"Read gives its path over other fields", "Read", R"({"limit":3,"file_path":"/a/b.rs","offset":1})", "/a/b.rs"},
      {"Grep gives its pattern", "Grep", R"({"pattern":"TODO","glob":"*.rs"})", "TODO"},
      {"LS gives its path", "LS", R"({"path":"/tmp"})", "/tmp"},
      {"a non-string path is passed over", "Glob", R"({"file_path":7,"pattern":"**/*.md"})", "**/*.md"},
      {"AskUserQuestion gives the first question", "AskUserQuestion",
       R"({"questions":[{"question":"Which port?","options":[]},{"question":"second"}]})", "Which port?"},
      {"any other tool: the string field whose key sorts first", "WebFetch", R"({"url":"https://x","prompt":"sum"})", "sum"},
      {"a known tool without its field falls back to key order", "Bash", R"({"timeout":5,"cwd":"/w"})", "/w"},
      {"names are case-sensitive", "bash", R"({"command":"ls","a":"first"})", "first"},
      {"a repeated key counts with its last value", "X", R"({"a":1,"b":"bee","a":"ay"})", "ay"},
      {"no string field", "X", R"({"n":1,"list":["a"]})", ""},
      {"not an object", "Bash", R"(["ls"])", ""},
      {"long summaries are cut at 120 characters", "Bash",
       R"({"command":")" + std::string(130, 'c') + R"("})", std::string(120, 'c') + "…（截断）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const json::Value input = json::parse(c.input).value();
    EXPECT_EQ(tool_summary(c.tool, &input), c.summary);
  }
  EXPECT_EQ(tool_summary("Bash", nullptr), "");
}

TEST(TextParts, ContentText) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {R"("  out  ")", "out"},
      {R"([{"type":"text","text":"a"},{"type":"image"},{"type":"text","text":"b"},"bare"])", "a\nb"},
      {R"([{"type":"image"}])", std::nullopt},
      {R"("   ")", std::nullopt},
      {R"(42)", std::nullopt},
  };
  for (const auto& [in, out] : cases) {
    const json::Value content = json::parse(in).value();
    EXPECT_EQ(content_text(&content), out) << in;
  }
  EXPECT_EQ(content_text(nullptr), std::nullopt);
}

TEST(NotePlaces, DateFoldersAndTimesAtUtc8) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {kMoment, "AgentChat/Codex/2026-03-01/对话 171502.md"},
      {1772382600, "AgentChat/Codex/2026-03-02/对话 003000.md"},  // 16:30 UTC is the next day
      {0, "AgentChat/Codex/1970-01-01/对话 080000.md"},           // unknown time
      {-86400, "AgentChat/Codex/1970-01-01/对话 080000.md"},      // before 1970
      {951782400, "AgentChat/Codex/2000-02-29/对话 080000.md"},   // a leap day
  };
  for (const auto& [seconds, rel] : cases) EXPECT_EQ(note_rel_path(source("codex"), "对话", seconds).string(), rel) << seconds;
}

class Filing : public AgentTest {};

TEST_F(Filing, NeverWritesOutsideTheWorkspace) {
  const scrivlane::testing::TempDir elsewhere;
  // A folder on the way that leads out: nothing is created or written through it.
  fs::create_directories(root);
  fs::create_directory_symlink(elsewhere.path, root / "AgentChat");
  const fs::path rel = note_rel_path(source("claude"), sanitize_title("../../x"), kMoment);
  const auto filed = file_note(root, rel, "# t\n\n", "body\n");
  ASSERT_FALSE(filed.ok());
  EXPECT_EQ(filed.error(), "归档写入失败 " + (root / rel).string() + ": 越权路径: " + (root / rel).string());
  EXPECT_TRUE(fs::is_empty(elsewhere.path));

  // A link in the note's own place is replaced, never written through.
  fs::remove(root / "AgentChat");
  fs::create_directories((root / rel).parent_path());
  write_file(elsewhere.path / "target", "kept");
  fs::create_symlink(elsewhere.path / "target", root / rel);
  ASSERT_TRUE(file_note(root, rel, "# t\n\n", "body\n").ok());
  EXPECT_EQ(read_file(elsewhere.path / "target"), "kept");
  EXPECT_FALSE(fs::is_symlink(root / rel));
  EXPECT_EQ(read_file(root / rel), "# t\n\nbody\n");
}

TEST_F(Filing, ANoteIsReplacedWholeAndNoTemporaryFileStays) {
  const fs::path rel = note_rel_path(source("claude"), "t", kMoment);
  ASSERT_TRUE(file_note(root, rel, "# t\n\n", std::string(100000, 'a')).ok());
  ASSERT_TRUE(file_note(root, rel, "# t\n\n", "short\n").ok());
  EXPECT_EQ(read_file(root / rel), "# t\n\nshort\n");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator((root / rel).parent_path())) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{rel.filename()});
}

}  // namespace
}  // namespace scrivlane::agent
