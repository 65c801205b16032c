#include "render/code_block_renderer.h"

#include <gtest/gtest.h>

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

const CodeBlockRenderer& renderer() {
  static const CodeBlockRenderer instance;
  return instance;
}

// A fenced block as the block model renders it.
std::string fenced(std::string_view language, std::string_view code) {
  std::string html = language.empty() ? "<pre><code>" : "<pre><code class=\"language-" + std::string(language) + "\">";
  append_escaped(html, code);
  return html + "</code></pre>\n";
}

// What a reader sees: the tags stripped and the entities undone.
std::string visible_text(const std::string& html) {
  std::string text;
  bool in_tag = false;
  for (char c : html) {
    if (c == '<') in_tag = true;
    else if (c == '>' && in_tag) in_tag = false;
    else if (!in_tag) text += c;
  }
  return decode_code_entities(text);
}

bool spans_balance(const std::string& html) {
  long depth = 0;
  for (std::size_t at = 0; (at = html.find('<', at)) != std::string::npos; ++at) {
    if (html.compare(at, 6, "<span ") == 0) ++depth;
    if (html.compare(at, 7, "</span>") == 0 && --depth < 0) return false;
  }
  return depth == 0;
}

TEST(CodeBlockRenderer, PassesAnythingButOneCodeBlockThroughUnchanged) {
  for (const std::string html : {
           "",
           "<p>a &lt; b</p>\n",
           "<h1>Title</h1>\n",
           "<ul>\n<li>\n<pre><code class=\"language-c\">int x;\n</code></pre>\n</li>\n</ul>\n",
           "<blockquote>\n<pre><code>x\n</code></pre>\n</blockquote>\n",
           "<pre><code>x\n</code></pre>\n<p>after</p>\n",
           "<pre><code",
           "<pre><code class=\"language-c\">int x;\n",
       }) {
    EXPECT_EQ(renderer().highlight_block(html), html);
  }
}

TEST(CodeBlockRenderer, WrapsTheCodeInScopeSpansUnderTheLanguageClasses) {
  const std::string html = renderer().highlight_block(fenced("css", "a { color: red; }\n"));
  EXPECT_TRUE(html.starts_with("<pre class=\"language-css code-block\"><code><span class=\"tok-source tok-css\">")) << html;
  EXPECT_NE(html.find("<span class=\"tok-entity tok-name tok-tag tok-css\">a</span>"), std::string::npos) << html;
  EXPECT_TRUE(html.ends_with("</span></code></pre>\n")) << html;
}

TEST(CodeBlockRenderer, BlockWithoutLanguageOrWithAnUnknownOneIsPlainText) {
  EXPECT_EQ(renderer().highlight_block("<pre><code>x &lt; y\n</code></pre>\n"),
            "<pre class=\"code-block\"><code><span class=\"tok-text tok-plain\">x &lt; y\n</span></code></pre>\n");
  EXPECT_EQ(renderer().highlight_block("<pre><code class=\"language-nosuchlang\">x\n</code></pre>\n"),
            "<pre class=\"language-nosuchlang code-block\"><code><span class=\"tok-text tok-plain\">x\n</span></code></pre>\n");
  EXPECT_EQ(renderer().highlight_block("<pre><code class=\"language-c\"></code></pre>\n"),
            "<pre class=\"language-c code-block\"><code></code></pre>\n");
}

TEST(CodeBlockRenderer, DecodesOnlyTheFourEntitiesOnceAndEscapesAgain) {
  // "&amp;lt;" is the text "&lt;"; "&#39;" and "&nbsp;" are left as the text they are.
  const std::string html = renderer().highlight_block("<pre><code>a &lt; b &amp;&amp; c &amp;lt; &#39; &nbsp;\n</code></pre>\n");
  EXPECT_EQ(visible_text(html), "a < b && c &lt; &#39; &nbsp;\n\n");
  EXPECT_NE(html.find("a &lt; b &amp;&amp; c &amp;lt; &amp;#39; &amp;nbsp;"), std::string::npos) << html;
}

// Every sample of every language comes back with the same text, in balanced spans.
TEST(CodeBlockRenderer, HighlightingKeepsTheTextOfEverySample) {
  for (const auto& entry : std::filesystem::directory_iterator("tests/conformance/samples")) {
    const std::string code = read_file(entry.path()) + "trailing line without newline";
    const std::string language = entry.path().stem().string();
    const std::string html = renderer().highlight_block(fenced(language, code));
    ASSERT_TRUE(html.starts_with("<pre class=\"language-" + language + " code-block\">")) << language;
    EXPECT_EQ(visible_text(html), code + "\n") << language;
    EXPECT_TRUE(spans_balance(html)) << language;
  }
}

TEST(CodeBlockRenderer, InputThatCannotBeHighlightedFallsBackToEscapedPlainCode) {
  const std::string invalid_utf8 = "int x = 1; // \xff\xfe broken\nint y;\n";
  const std::string minified = "var a=[" + std::string(1 << 20, '1') + "];";
  for (const std::string& code : {invalid_utf8, minified}) {
    std::string expected = "<pre><code>";
    append_escaped(expected, code);
    expected += "</code></pre>\n";
    EXPECT_EQ(renderer().highlight_block(fenced("js", code)), expected);
  }
}

TEST(CodeBlockRenderer, CatastrophicBacktrackingFailsTheBlockInsteadOfHanging) {
  GrammarSet set;
  const std::string grammar = R"({"scopeName": "source.evil", "patterns": [{"match": "(a|aa)+b", "name": "evil"}]})";
  GrammarEntry& entry = set.grammars.emplace_back();
  entry.name = "evil";
  entry.scope_name = "source.evil";
  entry.text = grammar;
  auto html = highlight_to_html(set, &entry, "ok\n" + std::string(60, 'a') + "\n");
  ASSERT_FALSE(html);
  EXPECT_EQ(html.error(), HighlightError::search_failed);
}

TEST(CodeBlockRenderer, ABlockPastItsTimeBudgetFails) {
  const GrammarSet& set = syntax_set();
  Grammar& grammar = root_grammar(set, *find_grammar_by_token(set, "c"));
  std::lock_guard lock(grammar.mutex);
  BlockTokenizer tokenizer(grammar);
  std::vector<LineToken> tokens;
  ASSERT_TRUE(tokenize_line(tokenizer, "int x;\n", tokens));
  tokenizer.budget = std::chrono::steady_clock::duration::zero();
  auto late = tokenize_line(tokenizer, "int y;\n", tokens);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), HighlightError::too_slow);
}

TEST(CodeBlockRenderer, LooksUpLanguagesByExtensionThenByNameIgnoringCase) {
  const GrammarSet& set = syntax_set();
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
  const std::vector<std::string> blocks = {
      fenced("python", "def f(x):\n    return x + 1  # comment\n"),
      fenced("html", "<p class=\"x\">hi</p>\n<script>let a = 1;</script>\n"),
      fenced("rust", "fn main() { println!(\"{}\", 1); }\n"),
  };
  std::vector<std::string> expected;
  for (const std::string& block : blocks) expected.push_back(renderer().highlight_block(block));
  std::vector<std::thread> threads;
  std::vector<int> mismatches(4, 0);
  for (std::size_t t = 0; t < mismatches.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        for (std::size_t i = 0; i < blocks.size(); ++i) {
          if (CodeBlockRenderer().highlight_block(blocks[(i + t) % blocks.size()]) != expected[(i + t) % blocks.size()]) {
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
