// Transcripts of every source, shaped like the real ones, turned into notes: the whole Markdown
// and where it is filed; then the pieces the conversion is made of, as tables of cases.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/agent/dialects.h"
#include "app/agent/filing.h"
#include "app/agent/note_body.h"
#include "app/agent/tests/agent_fixture.h"
#include "app/agent/text_parts.h"
#include "app/agent/transcript_to_note.h"
#include "base/sha256.h"

namespace scrivlane::agent {
namespace {

using namespace testing;

class Conversion : public AgentTest {};

// Each fixture is converted and its note compared byte for byte with the stored .md of the same
// name. The expected path pins the source folder, the date folder and the time of day in the file
// name. Only the Claude case carries its own title; the other three end in the fallback 对话, and
// all four share the time 171502.
TEST_F(Conversion, EachSourceFormatGivesItsNote) {
  // fixture names both the .jsonl input and the expected .md; source chooses the dialect and the
  // source folder; rel is the expected path relative to root.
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
    // transcript() places the bytes where the source keeps its transcripts; the log check below
    // expects the codex file under ~/.codex/sessions.
    const fs::path path = transcript(c.source, std::string(c.fixture) + ".jsonl",
                                     read_file(fs::path("tests/fixtures") / (std::string(c.fixture) + ".jsonl")));
    // On success the note is written under root, and the relative path that comes back is what the
    // next two checks read.
    const auto rel = transcript_to_note(path, root, source(c.source), *store);
    // ASSERT stops the whole test, not just this case, because a failed result holds no path to
    // dereference.
    ASSERT_TRUE(rel.ok()) << rel.error().text;
    EXPECT_EQ(rel->string(), c.rel);
    EXPECT_EQ(read_file(root / *rel), read_file(fs::path("tests/fixtures") / (std::string(c.fixture) + ".md")));
  }
  // Only the codex line is looked for, anywhere in the log; it names the source, the transcript's
  // full path and the note's full path.
  EXPECT_NE(read_file(log).find("对话收集[codex]: " + (home_join(".codex/sessions") / "codex.jsonl").string() + " → " +
                                (root / "AgentChat/Codex/2026-03-01/对话 171502.md").string()),
            std::string::npos);
}

// Every case is a claude transcript with fewer than two countable messages; both the error text
// and the retry flag are checked.
TEST_F(Conversion, TranscriptsThatMakeNoNote) {
  // The one user message each case starts from; on its own it is not enough for a note.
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
      {"binary garbage", user + "\x89PNG\r\n\x1a\n\xff\xfe\x00\x01" + user, "消息不足，不成篇"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = transcript("claude", "p/t.jsonl", c.bytes);
    const auto rel = transcript_to_note(path, root, source("claude"), *store);
    ASSERT_FALSE(rel.ok());
    std::string expected = c.error;
    // A {path} placeholder in the expected text is replaced by the transcript's path; 6 is the
    // placeholder's length.
    if (const auto at = expected.find("{path}"); at != std::string::npos) expected.replace(at, 6, path.string());
    EXPECT_EQ(rel.error().text, expected);
    // A content failure would come out the same on a second run, so it never asks for a retry.
    EXPECT_FALSE(rel.error().retry);
  }
  // A transcript the system cannot read is to be tried again.
  const fs::path missing = home_join(".claude/projects/gone.jsonl");
  // A read failure differs from the content failures above: the system's message follows the path,
  // and retry is set.
  const auto gone = transcript_to_note(missing, root, source("claude"), *store);
  EXPECT_EQ(gone.error().text, "读取转录失败 " + missing.string() + ": No such file or directory");
  EXPECT_TRUE(gone.error().retry);
  // A failed conversion leaves not even the source folder behind.
  EXPECT_FALSE(fs::exists(root / "AgentChat/Claude Code"));
}

// Newer Codex rollouts keep the user's prompts only as "user_message" events; older ones as user
// message records, with or without the events beside them. Each prompt is shown once, in order.
TEST_F(Conversion, CodexPromptsFromMessageRecordsOrEvents) {
  // Builds one Codex response_item line holding a message whose content is a single input_text
  // part.
  const auto item = [](std::string_view role, std::string_view text) {
    return json::Value{{"type", "response_item"},
                       {"payload", {{"type", "message"}, {"role", role}, {"content", {{{"type", "input_text"}, {"text", text}}}}}}}
               .dump() + "\n";
  };
  // Builds one event_msg line; only its type and message matter to these cases.
  const auto event = [](std::string_view type, std::string_view message) {
    return json::Value{{"type", "event_msg"}, {"payload", {{"type", type}, {"message", message}, {"kind", "plain"}}}}.dump() + "\n";
  };
  // Opens most cases; the case with the event before the first record has no session_meta and
  // still converts.
  const std::string meta = R"({"type":"session_meta","payload":{"id":"0199","cwd":"/w"}})" "\n";
  // A function call with its arguments as JSON text, then its output; the first case shows them
  // rendered as "▸ shell: ls" and "> a.txt".
  const std::string call = R"({"type":"response_item","payload":{"type":"function_call","name":"shell","arguments":"{\"command\":\"ls\"}"}})" "\n"
                           R"({"type":"response_item","payload":{"type":"function_call_output","output":"a.txt"}})" "\n";
  // A record that holds only this block is cleaned to nothing and adds no user heading.
  const std::string context = "<environment_context>\n<cwd>/w</cwd>\n</environment_context>";
  // Unlike environment context, instruction text survives cleaning and opens the same user heading
  // as the prompt that follows.
  const std::string agents = "# AGENTS.md instructions for /w\n\n<INSTRUCTIONS>\nTest with make.\n</INSTRUCTIONS>";
  const std::string older = "<user_instructions>\nBe brief.\n</user_instructions>";
  struct Case {
    const char* name;
    std::string bytes;
    const char* body;
  };
  // In the first case the agent_message event "one" is not rendered, because the answer comes from
  // the assistant record. Where user records exist, the user_message events that match them are
  // dropped, so q and q2 each appear once. An event followed by a record with the same text also
  // gives a single q.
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
      // Instructions and context are no prompts: the events still carry them, each once.
      {"events beside AGENTS.md instructions", meta + item("user", agents) + item("user", context) + event("user_message", "q") +
                                                   item("assistant", "a") + event("user_message", "q2") + item("assistant", "a2"),
       "## 用户\n\n# AGENTS.md instructions for /w\n\n<INSTRUCTIONS>\nTest with make.\n</INSTRUCTIONS>\n\nq\n\n"
       "## Claude\n\na\n\n## 用户\n\nq2\n\n## Claude\n\na2\n"},
      {"events beside older user instructions", meta + item("user", older) + event("user_message", "q") + item("assistant", "a"),
       "## 用户\n\n<user_instructions>\nBe brief.\n</user_instructions>\n\nq\n\n## Claude\n\na\n"},
      {"instructions and prompts as records, events beside", meta + item("user", agents) + item("user", "q") + event("user_message", "q") +
                                                                 item("assistant", "a"),
       "## 用户\n\n# AGENTS.md instructions for /w\n\n<INSTRUCTIONS>\nTest with make.\n</INSTRUCTIONS>\n\nq\n\n## Claude\n\na\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = transcript("codex", "rollout.jsonl", c.bytes);
    const auto rel = transcript_to_note(path, root, source("codex"), *store);
    ASSERT_TRUE(rel.ok()) << rel.error().text;
    // None of these transcripts has a title, so every note opens with the fallback heading.
    EXPECT_EQ(read_file(root / *rel), std::string("# 对话\n\n") + c.body);
  }
  // A prompt alone, from an event, is one message: no note.
  const fs::path lone = transcript("codex", "lone.jsonl", meta + event("user_message", "anyone?"));
  // One prompt from an event is still a single message, and it fails like the one-message case
  // above.
  EXPECT_EQ(transcript_to_note(lone, root, source("codex"), *store).error().text, "消息不足，不成篇");
}

// The torn last line is skipped on the first run. Once the line is whole, the same transcript
// converts again and its note gains the third message.
TEST_F(Conversion, ALastLineStillBeingWrittenIsLeftForTheNextGrowth) {
  const std::string two = claude_line("user", "q") + claude_line("assistant", "a");
  const fs::path path = transcript("claude", "p/t.jsonl", two + R"({"type":"user","message":{"content":"hal)");
  EXPECT_EQ(read_file(root / transcript_to_note(path, root, source("claude"), *store).value()),
            "# 对话\n\n## 用户\n\nq\n\n## Claude\n\na\n");
  write_file(path, two + claude_line("user", "half and whole"));
  // Puts the rewritten file back at kMoment, so the second conversion sees the same time as the
  // first.
  set_mtime(path, kMoment);
  EXPECT_EQ(read_file(root / transcript_to_note(path, root, source("claude"), *store).value()),
            "# 对话\n\n## 用户\n\nq\n\n## Claude\n\na\n\n## 用户\n\nhalf and whole\n");
}

// Bytes that are not UTF-8 cost a character, not the conversation.
TEST_F(Conversion, BadBytesCostACharacterNotTheConversation) {
  const std::string q = claude_line("user", "q");
  const std::string a = claude_line("assistant", "a");
  struct Case {
    const char* name;
    std::string bytes;
    const char* body;
  };
  // In the first case \xE9 and \xFF each become U+FFFD, so "café" loses just one character. A
  // stray byte on its own line is dropped like any malformed line. A last line torn inside a
  // multibyte character is left for later like any unfinished line. An escaped NUL is removed:
  // "a\0b" renders as "ab".
  const Case cases[] = {
      {"a byte that is not UTF-8 in a text", q + "{\"type\":\"assistant\",\"message\":{\"content\":\"caf\xE9 \xFF!\"}}\n",
       "## 用户\n\nq\n\n## Claude\n\ncaf\uFFFD \uFFFD!\n"},
      {"one between the records", q + "\xC3\n" + a, "## 用户\n\nq\n\n## Claude\n\na\n"},
      {"a last line torn inside a character", q + a + "{\"type\":\"user\",\"message\":{\"content\":\"\xE4\xBD",
       "## 用户\n\nq\n\n## Claude\n\na\n"},
      {"an escaped NUL", q + claude_line("assistant", std::string("a\0b", 3)), "## 用户\n\nq\n\n## Claude\n\nab\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = transcript("claude", "p/t.jsonl", c.bytes);
    const auto rel = transcript_to_note(path, root, source("claude"), *store);
    // EXPECT rather than ASSERT lets the other cases run; the if guards the dereference when
    // conversion failed.
    EXPECT_TRUE(rel.ok()) << rel.error().text;
    if (rel.ok()) {
      EXPECT_EQ(read_file(root / *rel), std::string("# 对话\n\n") + c.body);
    }
  }
}

TEST_F(Conversion, OneHugeToolOutputIsCutNotCopied) {
  // 5u << 20 is 5,242,880 characters. The note keeps only the first 2000, followed by the
  // truncation mark.
  const std::string output(5u << 20, 'o');
  // A tool_result with string content inside a user record is quoted under the current heading and
  // opens no user heading.
  const json::Value result = {{"type", "user"},
                              {"message", {{"content", {{{"type", "tool_result"}, {"content", output}}}}}}};
  const fs::path path = transcript("claude", "p/t.jsonl",
                                   claude_line("user", "q") + result.dump() + "\n" + claude_line("assistant", "a"));
  const std::string note = read_file(root / transcript_to_note(path, root, source("claude"), *store).value());
  EXPECT_EQ(note, "# 对话\n\n## 用户\n\nq\n\n> " + std::string(2000, 'o') + "…（截断）\n\n## Claude\n\na\n");
}

// Drives NoteBody directly through add_text, add_tool and add_tool_result and checks body.text.
// Each build is a captureless lambda held as a function pointer.
TEST(NoteRendering, SegmentsInOrder) {
  struct Case {
    const char* name;
    void (*build)(NoteBody&);
    const char* body;
  };
  const Case cases[] = {
      {"answers in a row share one heading",
       [](NoteBody& b) {
         // Texts under the same heading in a row are joined by one blank line.
         add_text(b, kAssistantHeading, "one");
         add_text(b, kAssistantHeading, "two");
       },
       "## Claude\n\none\n\ntwo\n"},
      {"text, tool, result, text: the heading comes back after the result",
       [](NoteBody& b) {
         add_text(b, kAssistantHeading, "look");
         add_tool(b, "Grep", "TODO");
         // Each line of the result is quoted with "> ". After a result the next text repeats its
         // heading, but after a tool call alone it does not, as the next case shows.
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
         // Cleaned to empty, this text adds nothing at all, not even its heading.
         add_text(b, kUserHeading, "<environment_context>\n<cwd>/x</cwd>\n</environment_context>");
         add_text(b, kAssistantHeading, "hi");
       },
       "## Claude\n\nhi\n"},
      {"five line feeds keep two",
       [](NoteBody& b) { add_text(b, kUserHeading, "a\n\n\n\n\nb"); },
       "## 用户\n\na\n\nb\n"},
      {"a result first, then a text",
       [](NoteBody& b) {
         // The separator is written before a result even when the body is empty, so the text
         // starts with a lone line feed.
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

// clean_text removes complete environment_context blocks, collapses runs of line feeds to one
// blank line, and trims outer white space, the full-width space included. An opening tag with no
// close is kept verbatim. A closing tag with no opening before it is kept too, while the whole
// block after it goes: "x</…> <…>y</…>z" gives "x</…> z".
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

// Characters not allowed in file names, control characters and DEL become '-'. The title is cut to
// 30 characters, not bytes: 40 x keep 30, and 33 CJK characters keep 30. Dots and white space are
// then trimmed from both ends, and an empty result falls back to 对话. For example,
// "../../etc/passwd" becomes "..-..-etc-passwd", and its leading dots are trimmed to give
// "-..-etc-passwd". A trailing '-' stays, because only dots and white space are trimmed.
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
  // Every result, whatever its input, is also checked for no slash and no leading dot.
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(sanitize_title(in), out) << in;
    EXPECT_EQ(sanitize_title(in).find('/'), std::string::npos);
    EXPECT_FALSE(sanitize_title(in).starts_with('.')) << in;
  }
}

// The input is trimmed before counting. Only text longer than the limit gets the mark, and the
// limit counts characters, so "中文字符串" keeps three CJK characters.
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
  // With no field known for the tool, the string field whose key sorts first is used: "prompt"
  // precedes "url". Bash without "command" falls back to the only string field, "cwd". "bash" is
  // not Bash, so "a" sorts before "command". Non-string values are skipped.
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
    // value() is safe here only because every input literal is valid JSON.
    const json::Value input = json::parse(c.input).value();
    EXPECT_EQ(tool_summary(c.tool, &input), c.summary);
  }
  // A null input gives an empty summary, as an input that is not an object does.
  EXPECT_EQ(tool_summary("Bash", nullptr), "");
}

TEST(TextParts, ContentText) {
  // A string is trimmed. In an array, text parts are joined by line feeds, and images and bare
  // strings are skipped. Content that yields no text, is only white space, or is not a string or
  // array gives nullopt.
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

// The path is made of the source folder, a date folder and the time of day as HHMMSS, all at
// UTC+8. A time of 0 and a negative time both give 1970-01-01 08:00:00. 951782400 is midnight UTC
// of 2000-02-29, which is 08:00 the same day.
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

// Here the error is a plain string rather than an object with text and retry, and it names the
// full path twice.
TEST_F(Filing, NeverWritesOutsideTheWorkspace) {
  const scrivlane::testing::TempDir elsewhere;
  // A folder on the way that leads out: nothing is created or written through it.
  fs::create_directories(root);
  // The link replaces the first folder on the note's way. Anything written through it would land
  // in elsewhere.
  fs::create_directory_symlink(elsewhere.path, root / "AgentChat");
  // sanitize_title turns "../../x" into "-..-x", which has no slash, so only the link could lead
  // outside.
  const fs::path rel = note_rel_path(source("claude"), sanitize_title("../../x"), kMoment);
  const auto filed = file_note(root, rel, "# t\n\nbody\n", "/t.jsonl", *store);
  ASSERT_FALSE(filed.ok());
  EXPECT_EQ(filed.error(), "归档写入失败 " + (root / rel).string() + ": 越权路径: " + (root / rel).string());
  EXPECT_TRUE(fs::is_empty(elsewhere.path));

  // A link in the note's own place is neither followed nor taken: the note goes beside it.
  fs::remove(root / "AgentChat");
  fs::create_directories((root / rel).parent_path());
  write_file(elsewhere.path / "target", "kept");
  fs::create_symlink(elsewhere.path / "target", root / rel);
  // The sibling name adds " 2" to the stem; the test expects the note here while the link and its
  // target stay untouched.
  const fs::path beside = rel.parent_path() / (rel.stem().string() + " 2.md");
  EXPECT_EQ(file_note(root, rel, "# t\n\nbody\n", "/t.jsonl", *store).value(), beside);
  EXPECT_EQ(read_file(elsewhere.path / "target"), "kept");
  EXPECT_TRUE(fs::is_symlink(root / rel));
  EXPECT_EQ(read_file(root / beside), "# t\n\nbody\n");
}

// A note is replaced only by its own transcript's capture, and only while nobody changed it;
// another transcript's note, or one the user edited, keeps its bytes and the new one goes beside.
TEST_F(Filing, ANoteIsReplacedOnlyWhileItIsCapturesOwn) {
  // A title of "t" at kMoment files as "t 171502.md"; named builds its numbered siblings.
  const fs::path rel = note_rel_path(source("claude"), "t", kMoment);
  const auto named = [&](const char* suffix) { return rel.parent_path() / ("t 171502" + std::string(suffix) + ".md"); };
  const auto file = [&](const std::string& text, const char* transcript) {
    return file_note(root, rel, text, transcript, *store).value();
  };
  EXPECT_EQ(file(std::string(100000, 'a'), "/a.jsonl"), named(""));
  // The store keys each note by its absolute path and keeps a digest of its bytes.
  EXPECT_EQ(store->lock()->notes.at((root / rel).string()).digest, sha256_hex(std::string(100000, 'a')));
  // The file still matches the stored digest, so new content from the same transcript replaces it
  // in place.
  EXPECT_EQ(file("short\n", "/a.jsonl"), named("")) << "its own, unchanged: replaced";
  EXPECT_EQ(read_file(root / rel), "short\n");
  EXPECT_EQ(file("b\n", "/b.jsonl"), named(" 2")) << "another transcript's";
  // The same transcript with identical bytes returns the existing sibling, and no new number is
  // taken.
  EXPECT_EQ(file("b\n", "/b.jsonl"), named(" 2")) << "the same bytes: nothing to write";
  write_file(root / named(" 2"), "b\nthe user's line\n");
  // The user's edit no longer matches the stored digest, so that file is kept and the next free
  // number is taken.
  EXPECT_EQ(file("b2\n", "/b.jsonl"), named(" 3")) << "edited by the user";
  EXPECT_EQ(read_file(root / named("")), "short\n");
  EXPECT_EQ(read_file(root / named(" 2")), "b\nthe user's line\n");
  EXPECT_EQ(read_file(root / named(" 3")), "b2\n");
  // A transcript's later note is filed under a later time: only its latest is remembered.
  const fs::path later = note_rel_path(source("claude"), "t", kMoment + 60);
  // kMoment + 60 gives 171602, a new file, not a sibling of 171502.
  EXPECT_EQ(file_note(root, later, "later\n", "/a.jsonl", *store).value(), later);
  // Filing the later note drops the earlier entry for /a.jsonl, so exactly one remains.
  EXPECT_EQ(std::ranges::count_if(store->lock()->notes, [](const auto& e) { return e.second.transcript == "/a.jsonl"; }), 1);
  EXPECT_EQ(store->lock()->notes.at((root / later).string()).digest, sha256_hex("later\n"));
  // A store of an older build knows no notes: only the very same bytes are taken as its own.
  store->lock()->notes.clear();
  // With the entries gone, "t 171502.md" holds "short\n", not "longer\n", so it is not taken and "
  // 4" is used. " 3" holds exactly "b2\n", so that file is returned as it is.
  EXPECT_EQ(file("longer\n", "/a.jsonl"), named(" 4"));
  EXPECT_EQ(file("b2\n", "/b.jsonl"), named(" 3"));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator((root / rel).parent_path())) names.push_back(e.path().filename());
  // Sorting makes the check independent of the order in which the directory is listed.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"t 171502 2.md", "t 171502 3.md", "t 171502 4.md", "t 171502.md", "t 171602.md"}))
      << "no temporary file stays";
}

}  // namespace
}  // namespace scrivlane::agent
