#include "render/code_block_renderer.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace scrivlane::render {
namespace {

const CodeBlockRenderer& renderer() {
  static const CodeBlockRenderer instance;
  return instance;
}

// The text of highlighted HTML with the tags stripped and the entities undone.
std::string visible_text(const std::string& html) {
  std::string text = std::regex_replace(html, std::regex("<[^>]*>"), "");
  for (const auto& [entity, c] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}}) {
    text = std::regex_replace(text, std::regex(entity), c);
  }
  return text;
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

TEST(CodeBlockRenderer, HighlightsAFencedBlockWithItsLanguageClasses) {
  const std::string html = renderer().highlight_block("<pre><code class=\"language-css\">a { color: red; }\n</code></pre>\n");
  EXPECT_TRUE(html.starts_with("<pre class=\"language-css code-block\"><code><span class=\"tok-")) << html;
  EXPECT_TRUE(html.ends_with("</code></pre>\n")) << html;
  EXPECT_NE(html.find("tok-source tok-css"), std::string::npos) << html;
  EXPECT_EQ(visible_text(html), "a { color: red; }\n\n");
}

TEST(CodeBlockRenderer, BlockWithoutLanguageOrWithAnUnknownOneIsPlainText) {
  EXPECT_EQ(renderer().highlight_block("<pre><code>x &lt; y\n</code></pre>\n"),
            "<pre class=\"code-block\"><code><span class=\"tok-text tok-plain\">x &lt; y\n</span></code></pre>\n");
  EXPECT_EQ(renderer().highlight_block("<pre><code class=\"language-nosuchlang\">x\n</code></pre>\n"),
            "<pre class=\"language-nosuchlang code-block\"><code><span class=\"tok-text tok-plain\">x\n</span></code></pre>\n");
}

}  // namespace
}  // namespace scrivlane::render
