/*
 * Tests the code block renderer through one shared instance, and also the HTML generator and the
 * tokenizer directly. They cover the HTML shape for known, unknown and empty languages and
 * escaping done once. They check that every sample keeps its text in balanced spans and that the
 * renderer falls back to escaped plain code. They also cover failures from backtracking and from a
 * spent time budget, language lookup, and concurrent use. visible_text and spans_balance are the
 * helpers that judge rendered output.
 */
#include "render/code_block_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "render/grammar_set.h"
#include "render/html_escape.h"
#include "render/html_generator.h"
#include "render/tokenizer.h"
#include "render/tests/read_file.h"

namespace scrivlane::render {
namespace {

using scrivlane::render::testing::read_file;

// A function-local static, built on first use and shared by the single-threaded tests.
const CodeBlockRenderer& renderer() {
  static const CodeBlockRenderer instance;
  return instance;
}

// A code block as the parser reads it: its language and its literal code.
struct Code {
  std::string language;
  std::string code;
};

std::string highlight(const Code& block) { return renderer().highlight_block(block.language, block.code); }

// What a reader sees: the tags stripped and the four escaped characters undone, left to right.
std::string visible_text(const std::string& html) {
  // Tags are dropped first, and entities are decoded afterwards in one pass.
  std::string text;
  bool in_tag = false;
  for (char c : html) {
    if (c == '<') in_tag = true;
    else if (c == '>' && in_tag) in_tag = false;
    else if (!in_tag) text += c;
  }
  static constexpr std::pair<std::string_view, char> entities[] = {
      {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&amp;", '&'}};
  std::string decoded;
  // At each position at most one entity is decoded, so "&amp;lt;" becomes "&lt;" and not "<".
  for (std::size_t i = 0; i < text.size();) {
    const std::string_view rest = std::string_view(text).substr(i);
    const auto entity = std::find_if(std::begin(entities), std::end(entities),
                                     [&](const auto& e) { return rest.starts_with(e.first); });
    decoded += entity == std::end(entities) ? text[i] : entity->second;
    i += entity == std::end(entities) ? 1 : entity->first.size();
  }
  return decoded;
}

bool spans_balance(const std::string& html) {
  long depth = 0;
  // Counts "<span " as an opening tag and "</span>" as a closing one. A close before its open
  // fails at once, and any unclosed span fails at the end.
  for (std::size_t at = 0; (at = html.find('<', at)) != std::string::npos; ++at) {
    if (html.compare(at, 6, "<span ") == 0) ++depth;
    if (html.compare(at, 7, "</span>") == 0 && --depth < 0) return false;
  }
  return depth == 0;
}

TEST(CodeBlockRenderer, WrapsTheCodeInScopeSpansUnderTheLanguageClasses) {
  const std::string html = highlight({"css", "a { color: red; }\n"});
  EXPECT_TRUE(html.starts_with("<pre class=\"language-css code-block\"><code><span class=\"tok-source tok-css\">")) << html;
  EXPECT_NE(html.find("<span class=\"tok-entity tok-name tok-tag tok-css\">a</span>"), std::string::npos) << html;
  // The rendered block ends with a newline after </pre>.
  EXPECT_TRUE(html.ends_with("</span></code></pre>\n")) << html;
}

TEST(CodeBlockRenderer, BlockWithoutLanguageOrWithAnUnknownOneIsPlainText) {
  // Without a language, the pre element has no language class.
  EXPECT_EQ(highlight({"", "x < y\n"}),
            "<pre class=\"code-block\"><code><span class=\"tok-text tok-plain\">x &lt; y\n</span></code></pre>\n");
  EXPECT_EQ(highlight({"nosuchlang", "x\n"}),
            "<pre class=\"language-nosuchlang code-block\"><code><span class=\"tok-text tok-plain\">x\n</span></code></pre>\n");
  // Empty code with a known grammar produces no span at all.
  EXPECT_EQ(highlight({"c", ""}),
            "<pre class=\"language-c code-block\"><code></code></pre>\n");
}

TEST(CodeBlockRenderer, EscapesTheLiteralCodeOnce) {
  // The parser resolves entities and escapes in its literal: what arrives is the text itself, and
  // "&lt;", "&#39;" and "&nbsp;" in it are text that shows as written.
  const std::string html = highlight({"", "a < b && c &lt; &#39; &nbsp;\n"});
  // The second '\n' is the one written after </pre>.
  EXPECT_EQ(visible_text(html), "a < b && c &lt; &#39; &nbsp;\n\n");
  // Every '&' and '<' is escaped exactly once, so text that already looks like an entity shows as
  // written.
  EXPECT_NE(html.find("a &lt; b &amp;&amp; c &amp;lt; &amp;#39; &amp;nbsp;"), std::string::npos) << html;
}

// Every sample of every language comes back with the same text, in balanced spans.
TEST(CodeBlockRenderer, HighlightingKeepsTheTextOfEverySample) {
  for (const auto& entry : std::filesystem::directory_iterator("tests/conformance/samples")) {
    // The appended final line has no newline, which checks that the newline added for the
    // tokenizer never reaches the output.
    const std::string code = read_file(entry.path()) + "trailing line without newline";
    const std::string language = entry.path().stem().string();
    const std::string html = highlight({language, code});
    ASSERT_TRUE(html.starts_with("<pre class=\"language-" + language + " code-block\">")) << language;
    // The added "\n" is the one after </pre>. Any extra newline from the last line would break
    // this equality.
    EXPECT_EQ(visible_text(html), code + "\n") << language;
    EXPECT_TRUE(spans_balance(html)) << language;
  }
}

TEST(CodeBlockRenderer, InputThatCannotBeHighlightedFallsBackToEscapedPlainCode) {
  // One input has an invalid byte sequence and the other is a single line of over a million
  // characters.
  const std::string invalid_utf8 = "int x = 1; // \xff\xfe broken\nint y;\n";
  const std::string minified = "var a=[" + std::string(1 << 20, '1') + "];";
  for (const std::string& code : {invalid_utf8, minified}) {
    // The fallback has no classes on pre and no spans, only the escaped code.
    std::string expected = "<pre><code>";
    append_escaped(expected, code);
    expected += "</code></pre>\n";
    EXPECT_EQ(highlight({"js", code}), expected);
  }
}

TEST(CodeBlockRenderer, CatastrophicBacktrackingFailsTheBlockInsteadOfHanging) {
  GrammarSet set;
  // Against a run of 'a' with no 'b', "(a|aa)+b" tries a number of splits that grows
  // exponentially, so the search runs into the backtracking limit.
  const std::string grammar = R"({"scopeName": "source.evil", "patterns": [{"match": "(a|aa)+b", "name": "evil"}]})";
  GrammarEntry& entry = set.grammars.emplace_back();
  entry.name = "evil";
  entry.scope_name = "source.evil";
  entry.text = grammar;
  std::string out;
  // The first line "ok" tokenizes, so the failure comes from the long second line.
  auto html = append_highlighted_html(set, &entry, "ok\n" + std::string(60, 'a') + "\n", out);
  ASSERT_FALSE(html);
  EXPECT_EQ(html.error(), HighlightError::search_failed);
}

// The budget bounds the block's own CPU time: a wait for a core (here a sleep) spends none of it.
TEST(CodeBlockRenderer, ABlockPastItsTimeBudgetFails) {
  const GrammarSet& set = syntax_set();
  const GrammarLease grammar = lease_root_grammar(set, *find_grammar_by_token(set, "c"));
  BlockTokenizer tokenizer(*grammar);
  std::vector<LineToken> tokens;
  // This first line runs before any budget is set.
  ASSERT_TRUE(tokenize_line(tokenizer, "int x;\n", tokens));
  // The CPU clock and the wall clock are restarted together so that the sleep counts only as wall
  // time.
  tokenizer.budget = std::chrono::milliseconds(20);
  tokenizer.start = ThreadCpuClock::now();
  tokenizer.wall_start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  // The 60 ms sleep goes past the 20 ms budget in wall time but spends no thread CPU time, so this
  // line still passes.
  EXPECT_TRUE(tokenize_line(tokenizer, "int w;\n", tokens));
  // With a zero budget, the CPU time of tokenizing alone is enough for the next line to fail.
  tokenizer.budget = {};
  auto late = tokenize_line(tokenizer, "int y;\n", tokens);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), HighlightError::too_slow);
}

TEST(CodeBlockRenderer, LooksUpLanguagesByExtensionThenByNameIgnoringCase) {
  const GrammarSet& set = syntax_set();
  // Extensions and names are both tried, with case ignored. An unknown token and an empty token
  // both give no grammar, which the loop compares as "".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"c", "c"},          {"h", "c"},           {"C++", "cpp"},        {"hpp", "cpp"},          {"py", "python"},
      {"Python", "python"}, {"JS", "javascript"}, {"ts", "typescript"}, {"md", "markdown"},      {"sh", "shellscript"},
      {"bash", "shellscript"}, {"Dockerfile", "docker"}, {"yml", "yaml"}, {"objc", "objective-c"}, {"console", "shellsession"},
      {"nosuchlang", ""},  {"", ""},
  };
  for (const auto& [token, name] : cases) {
    const GrammarEntry* found = find_grammar_by_token(set, token);
    EXPECT_EQ(found == nullptr ? "" : found->name, name) << token;
  }
}

TEST(CodeBlockRenderer, ConcurrentCallersGetTheSameResultsAsOne) {
  const std::vector<Code> blocks = {
      {"python", "def f(x):\n    return x + 1  # comment\n"},
      {"html", "<p class=\"x\">hi</p>\n<script>let a = 1;</script>\n"},
      {"rust", "fn main() { println!(\"{}\", 1); }\n"},
  };
  std::vector<std::string> expected;
  // The expected output is rendered first on one thread, and the threads are compared against it.
  for (const Code& block : blocks) expected.push_back(highlight(block));
  std::vector<std::thread> threads;
  // One counter per thread, so no two threads write the same element.
  std::vector<int> mismatches(4, 0);
  for (std::size_t t = 0; t < mismatches.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        for (std::size_t i = 0; i < blocks.size(); ++i) {
          // Rotating by t makes the threads work on different blocks at the same moment.
          const Code& block = blocks[(i + t) % blocks.size()];
          // Each call builds a fresh renderer, unlike highlight(), which uses the shared static
          // instance.
          if (CodeBlockRenderer().highlight_block(block.language, block.code) != expected[(i + t) % blocks.size()]) {
            ++mismatches[t];
          }
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace scrivlane::render
