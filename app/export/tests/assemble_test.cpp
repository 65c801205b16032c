// The exported file's text: headings and title, counts, slides, image warnings, and that every
// value lands escaped for the place it goes.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "app/export/assemble.h"
#include "app/export/html_text.h"
#include "base/ascii.h"

namespace scrivlane::exporting {
namespace {

// Fixed stem, date and nonce let the tests spell out expected text in full. The style id "github"
// shows up as the class pv-github.
ExportInput page(std::vector<std::string> blocks) {
  ExportInput input;
  input.stem = "Notes";
  input.style_id = "github";
  input.style_name = "GitHub";
  input.blocks = std::move(blocks);
  input.date = "2026-12-15";
  input.nonce = "n0nce";
  return input;
}

// The page fixture with the style fields emptied and deck set.
ExportInput deck(std::vector<std::string> blocks) {
  ExportInput input = page(std::move(blocks));
  input.style_id = "";
  input.style_name = "";
  input.deck = true;
  return input;
}

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

std::size_t occurrences(const std::string& text, std::string_view part) {
  std::size_t n = 0;
  // The search resumes one byte on, so overlapping matches each count.
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(FirstTagText, FindsDecodesAndTrims) {
  struct Case {
    const char* name;
    std::string html;
    std::string tag;
    std::optional<std::string> text;
  };
  // Each case pairs a block with its expected text, or none when either tag is missing.
  const Case cases[] = {
      {"plain", "<h2 id=\"a\"> Intro </h2>", "h2", "Intro"},
      {"entities decoded once, in order", "<h2>A &amp; B &amp;lt; &#39;q&#39;&nbsp;</h2>", "h2", "A & B < 'q'"},
      {"inner tags stay as text", "<h2>x <code>y</code></h2>", "h2", "x <code>y</code>"},
      {"closing tag only in lower case", "<H2>X</H2>", "h2", std::nullopt},
      {"upper-case opening, lower-case closing", "<H2>X</h2>", "h2", "X"},
      {"no closing tag", "<h3>open", "h3", std::nullopt},
      {"empty", "<h1></h1>", "h1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The lower-cased copy is made with ascii_lower, as first_tag_text expects.
    EXPECT_EQ(first_tag_text(c.html, ascii_lower(c.html), c.tag), c.text);
  }
}

TEST(CharactersOutsideTags, CountsCodePoints) {
  EXPECT_EQ(characters_outside_tags("Hello"), 5u);
  // 你好 is six bytes but two lead bytes, so it counts 2.
  EXPECT_EQ(characters_outside_tags("<p>你好</p>"), 2u);
  EXPECT_EQ(characters_outside_tags("<p>😀 &amp;</p>"), 7u);  // one emoji, a space, five entity characters
  // The page shows half the count: 7 / 2.
  EXPECT_TRUE(contains(assemble_export(page({"Hello", "<p>你好</p>"})).html, "<span>· 约 3 字</span>"));
}

// The first h1 is empty, so the title comes from the second one. The h2 and h3 elements form the
// contents, linked to their block ids (b2, b4); two headings in one block share one anchor.
TEST(Page, OutlineTitleAndLayout) {
  const std::string html = assemble_export(page({"<h1></h1>", "<h1>Real &amp; title</h1>", "<h2>A &amp; B</h2><h3>Sub</h3>",
                                                 "<p>x</p>", "<h3>x <code>y</code></h3>"}))
                               .html;
  // The heading is decoded to "Real & title" and escaped again where it lands.
  EXPECT_TRUE(contains(html, "<title>Real &amp; title</title>"));
  EXPECT_TRUE(contains(html, "<h1 class=\"doc-title\">Real &amp; title</h1>"));
  // The inner <code> of the last heading survives first_tag_text as text, so the contents show it
  // escaped.
  EXPECT_TRUE(contains(html, "<nav class=\"doc-toc\"><b>目录</b><a class=\"toc-item\" href=\"#b2\">A &amp; B</a>\n"
                             "<a class=\"toc-item toc-sub\" href=\"#b2\">Sub</a>\n"
                             "<a class=\"toc-item toc-sub\" href=\"#b4\">x &lt;code&gt;y&lt;/code&gt;</a>\n</nav>"));
  // Each block is wrapped in a div whose id is b plus its index from 0, counting the empty h1 as
  // well.
  EXPECT_TRUE(contains(html, "<article class=\"measure pv-github\">\n<div id=\"b0\" class=\"blk\"><h1></h1></div>\n"));
  EXPECT_TRUE(contains(html, "<span class=\"doc-badge\">GitHub</span><span>导出于 2026-12-15</span>"));
  EXPECT_TRUE(contains(html, "沿用预览风格「GitHub」</footer>"));
  EXPECT_TRUE(html.ends_with("</script>\n</body>\n</html>\n"));
}

// With no blocks the title falls back to the stem. With no headings there is no contents nav, and
// blank style fields get a default name.
TEST(Page, EmptyDocument) {
  ExportInput input = page({});
  input.style_id = "  ";
  input.style_name = "   ";
  const std::string html = assemble_export(input).html;
  EXPECT_TRUE(contains(html, "<title>Notes</title>"));
  EXPECT_FALSE(contains(html, "<nav"));
  EXPECT_TRUE(contains(html, "<article class=\"measure\">\n</article>"));
  EXPECT_TRUE(contains(html, "<span>· 约 0 字</span>"));
  // The default name takes the place of both the badge and the footer's style name.
  EXPECT_EQ(occurrences(html, "经典"), 2u);  // badge and footer
}

// Every value the page sends, or the document holds, stays text where it lands.
TEST(Page, HostileValuesStayText) {
  // The headings hold escaped markup that first_tag_text decodes, so assembly must escape it again
  // or it would run.
  ExportInput input = page({"<h1>&lt;/title&gt;&lt;script&gt;alert(1)&lt;/script&gt;</h1>",
                            "<h2>&lt;/a&gt;&lt;img src=x onerror=alert(2)&gt;</h2>"});
  input.style_id = "x\" onmouseover=\"alert(3)";
  input.style_name = "<b>bold</b>";
  input.page_css = "p{color:red}</style><script>alert(4)</script><style>";
  const std::string html = assemble_export(input).html;
  EXPECT_TRUE(contains(html, "<title>&lt;/title&gt;&lt;script&gt;alert(1)&lt;/script&gt;</title>"));
  EXPECT_TRUE(contains(html, "<article class=\"measure pv-x&quot; onmouseover=&quot;alert(3)\">"));
  EXPECT_TRUE(contains(html, "href=\"#b1\">&lt;/a&gt;&lt;img src=x onerror=alert(2)&gt;</a>"));
  EXPECT_TRUE(contains(html, "<span class=\"doc-badge\">&lt;b&gt;bold&lt;/b&gt;</span>"));
  EXPECT_TRUE(contains(html, "p{color:red}<\\/style><script>alert(4)<\\/script><style></style>"));
  EXPECT_EQ(occurrences(html, "<script"), 2u);  // ours, and the one inside the style element's text
  // The closing tag from page_css is written as "<\/script>", leaving only the built-in one.
  EXPECT_EQ(occurrences(html, "</script>"), 1u);
  // The policy's nonce and the script's nonce are both the fixture's value.
  EXPECT_TRUE(contains(html, "script-src 'nonce-n0nce'"));
  EXPECT_TRUE(contains(html, "<script nonce=\"n0nce\">"));
}

TEST(Page, BlankPageCssAddsNoStyleElement) {
  ExportInput input = page({"<p>x</p>"});
  input.page_css = " \n ";
  // The single <style> is the built-in one; a page_css of only whitespace adds no element.
  EXPECT_EQ(occurrences(assemble_export(input).html, "<style>"), 1u);
  input.page_css = "p{}";
  // The document's own style element comes right before another <style> element.
  EXPECT_TRUE(contains(assemble_export(input).html, "\n    <style>p{}</style>\n  <style>"));
}

TEST(Page, WarnsOfEveryPictureThePageCannotShow) {
  // images/a.png appears twice, as src and as ./src. data: and https in either case raise no
  // warning, and an src with no closing quote is not seen.
  const Assembled out = assemble_export(page({"<p><img alt=\"a\" src=\"images/a.png\"><img src=\"./images/a.png\"></p>",
                                              "<img data-src=\"images/b.png\">", "<img src=\"data:image/png;base64,AA\">",
                                              "<img src=\"https://x/images/c.png\">", "<img src=\"HTTPS://x/d.png\">",
                                              "<img src=\"http://x/e.png\">", "<img src=\"file:///tmp/f.png\">",
                                              "<img src=\"pics/g.png\">", "<img src=\"images/unclosed"}));
  // The expected list is sorted with duplicates removed, and it includes the data-src picture.
  EXPECT_EQ(out.warnings, (std::vector<std::string>{"图片未就位: file:///tmp/f.png", "图片未就位: http://x/e.png",
                                                    "图片未就位: images/a.png", "图片未就位: images/b.png",
                                                    "图片未就位: pics/g.png"}));
  // The pictures it can show are allowed by its policy: data URLs and https, nothing else.
  EXPECT_TRUE(contains(out.html, "img-src data: https:;"));
}

// What the folder's README tells of requests leaving the file is what the file's policy allows.
TEST(Page, ReadmeNamesThePicturesThePolicyLetsLoad) {
  const std::string html = assemble_export(page({"<p>x</p>"})).html;
  const std::size_t from = html.find("img-src ");
  ASSERT_NE(from, std::string::npos);
  // From "img-src " up to the next ';', e.g. "img-src data: https:".
  const std::string directive = html.substr(from, html.find(';', from) - from);
  std::ifstream readme(SCRIVLANE_EXPORT_README);
  const std::string words((std::istreambuf_iterator<char>(readme)), std::istreambuf_iterator<char>());
  // An unreadable readme gives empty text, which fails here rather than passing on no words.
  ASSERT_FALSE(words.empty());
  EXPECT_TRUE(contains(words, "`" + directive + "`")) << directive;
}

TEST(Deck, CutsSlidesAtBreaksAndTopHeadings) {
  // An hr is dropped and closes a slide, and h1 or h2 opens a new one. The blocks of a slide are
  // joined with "\n".
  EXPECT_EQ(cut_slides({"<h1>T</h1>", "<p>a</p>", "<hr />", "<p>b</p>", "<h2>S</h2>", "<p>c</p>"}),
            (std::vector<std::string>{"<h1>T</h1>\n<p>a</p>", "<p>b</p>", "<h2>S</h2>\n<p>c</p>"}));
  // Runs of hr yield no empty slide, and leading spaces inside a block are kept.
  EXPECT_EQ(cut_slides({"<hr>", "<hr>", "  <p>a</p>", "<hr>", "<hr>", "<h3>x</h3>", "<hr>"}),
            (std::vector<std::string>{"  <p>a</p>", "<h3>x</h3>"}));
  EXPECT_TRUE(cut_slides({}).empty());
}

// Twelve slides; only the first has the cover class. Ids start at s1, and numbers are padded to
// two digits, as in "№03 / 12".
TEST(Deck, NumbersSlidesAndMarksTheCover) {
  std::vector<std::string> blocks;
  for (int i = 0; i < 12; ++i) blocks.push_back("<h2>S" + std::to_string(i) + "</h2>");
  const std::string html = assemble_export(deck(blocks)).html;
  // The cover section starts with "slide cover", so the plain count below takes in only the other
  // eleven.
  EXPECT_EQ(occurrences(html, "<section class=\"slide cover\" id=\"s1\">"), 1u);
  EXPECT_EQ(occurrences(html, "<section class=\"slide\""), 11u);
  EXPECT_TRUE(contains(html, "<section class=\"slide\" id=\"s3\">\n<header class=\"sl-top\"><span>Notes</span>"
                             "<span>№03 / 12</span><span>2026-12-15</span></header>\n<div class=\"sl-body\"><h2>S2</h2></div>\n"
                             "<footer class=\"sl-bot\"><span>SCRIV LANE</span><span>№03 / 12</span></footer>\n</section>\n"));
  EXPECT_FALSE(contains(html, "doc-toc"));

  // With 120 slides the number needs three digits: two digits is a minimum width, not a cut.
  blocks.resize(120, "<h2>more</h2>");
  EXPECT_TRUE(contains(assemble_export(deck(blocks)).html, "<span>№100 / 120</span>"));
  // An empty deck still emits its container.
  EXPECT_TRUE(contains(assemble_export(deck({})).html, "<div class=\"deck\">\n</div>"));
}

TEST(Names, StemAndDate) {
  struct Case {
    const char* path;
    const char* stem;
  };
  // Only the last extension is removed, and a leading dot alone is no extension. Empty, "..", a
  // trailing slash and invalid UTF-8 fall back to "document".
  for (const Case& c : {Case{"/w/Notes.md", "Notes"}, Case{"/w/a.tar.md", "a.tar"}, Case{"/w/.rc", ".rc"},
                        Case{"/w/", "document"}, Case{"", "document"}, Case{"/w/..", "document"},
                        Case{"/w/\xff.md", "document"}, Case{"笔记.markdown", "笔记"}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(export_stem(c.path), c.stem);
  }
  EXPECT_EQ(today_string(0), "1970-01-01");
  // Negative times give the epoch's first day.
  EXPECT_EQ(today_string(-86400 * 3), "1970-01-01");
  EXPECT_EQ(today_string(1'700'000'000), "2023-11-15");  // 22:13 UTC is the next morning at UTC+8
}

TEST(Embedded, NoBuiltInTextCanCloseItsElement) {
  // escape_html leaves the apostrophe alone but turns the other four into entities.
  EXPECT_EQ(escape_embedded("a</b</"), "a<\\/b<\\/");
  EXPECT_EQ(escape_html("'&<>\""), "'&amp;&lt;&gt;&quot;");
}

}  // namespace
}  // namespace scrivlane::exporting
