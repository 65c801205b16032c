// Cell text as the spreadsheet shows it, and plain text that must read back as itself in Markdown.
#include <cmark-gfm.h>
#include <gtest/gtest.h>

#include <random>

#include "app/import/markdown_writer.h"
#include "app/import/number_format.h"
#include "app/import/office_readers.h"
#include "app/import/tests/import_fixture.h"
#include "app/import/tests/zip_builder.h"

namespace scrivlane::imports {
namespace {

TEST(NumberFormat, ShowsNumbersAsTheirFormatSays) {
  // A three-section code picks its section by sign (positive; negative; zero), so 0 shows the
  // third section's text and -1234.5 in parentheses loses its minus. General hides binary noise,
  // so 0.1 + 0.2, slightly above 0.3, still shows as 0.3.
  const struct {
    double value;
    std::string code;
    std::string shown;
  } cases[] = {
      {1234.5, "General", "1234.5"},
      {0.1 + 0.2, "General", "0.3"},
      {1234.5, "#,##0.00", "1,234.50"},
      {-1234.5, "#,##0.00", "-1,234.50"},
      {-1234.5, "#,##0.00;(#,##0.00)", "(1,234.50)"},
      {0, "0.00;-0.00;\"zero\"", "zero"},
      {0.256, "0%", "26%"},
      {0.256, "0.0%", "25.6%"},
      {12345.678, "0.00E+00", "1.23E+04"},
      {3, "\"¥\"#,##0", "¥3"},
      {3, "[$€-407] #,##0.00", "€ 3.00"},
      {42, "0\" kg\"", "42 kg"},
      {7, "000", "007"},
      {0.5, "#.##", ".5"},
      {45352, "yyyy-mm-dd", "2024-03-01"},
      {45352, "d-mmm-yy", "1-Mar-24"},
      {45352.75, "yyyy/m/d h:mm", "2024/3/1 18:00"},
      {0.75, "h:mm AM/PM", "6:00 PM"},
      {1.5, "[h]:mm:ss", "36:00:00"},
      {45352, "dddd", "Friday"},
      {60, "yyyy-mm-dd", "1900-02-29"},
      {61, "yyyy-mm-dd", "1900-03-01"},
      {0, "yyyy-mm-dd", "1899-12-31"},
      {43890, "[Red]yyyy-mm-dd", "2020-02-29"},
      {0.5, "# ?/?", "0.5"},
  };
  for (const auto& c : cases) {
    // SCOPED_TRACE tags any failure with its format code, since the loop alone would not say which
    // case failed.
    SCOPED_TRACE(c.code);
    EXPECT_EQ(format_number(c.value, c.code, false), c.shown);
  }
  // With the 1904 system, serial 0 is the first day of 1904 instead of 1899-12-31.
  EXPECT_EQ(format_number(0, "yyyy-mm-dd", true), "1904-01-01");
  // Built-in ids resolve without any numFmts entry; read_styles falls back to this lookup for
  // every id a workbook does not define itself.
  EXPECT_EQ(builtin_number_format(14), "yyyy-mm-dd");
  EXPECT_EQ(builtin_number_format(4), "#,##0.00");
}

// Numeric cells read exactly whether the workbook has no styles part, styles without number formats, or
// long custom formats (the format code once outlived its string).
TEST(XlsxCells, NumbersReadExactlyWithAndWithoutStyles) {
  using namespace testing;
  // A1 is an inline string, and B1 has no s attribute, so it reads as style 0. E1 names style 7,
  // past both cellXfs lists below, so cell_text falls back to General and -0.25 must come through
  // unchanged in every case.
  const std::string row =
      "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Apple</t></is></c><c r=\"B1\"><v>3</v></c>"
      "<c r=\"C1\" s=\"0\"><v>5.5</v></c><c r=\"D1\" s=\"1\"><v>8.5</v></c><c r=\"E1\" s=\"7\"><v>-0.25</v></c></row>";
  const struct {
    std::string name;
    std::string styles;  // none when empty
    std::string line;
  } cases[] = {
      {"no styles part", "", "| Apple | 3 | 5.5 | 8.5 | -0.25 |"},
      {"styles without number formats", "<styleSheet><cellXfs><xf numFmtId=\"0\"/><xf/></cellXfs></styleSheet>",
       "| Apple | 3 | 5.5 | 8.5 | -0.25 |"},
      {"a long custom format",
       "<styleSheet><numFmts><numFmt numFmtId=\"164\" formatCode=\"#,##0.000 &quot;units of weight here&quot;\"/></numFmts>"
       "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/></cellXfs></styleSheet>",
       "| Apple | 3 | 5.5 | 8.500 units of weight here | -0.25 |"},
  };
  scrivlane::testing::TempDir folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parts = workbook_parts(row);
    // Without a styles part, read_styles returns no cell formats, so every number goes through
    // General.
    if (!c.styles.empty()) parts.emplace_back("xl/styles.xml", c.styles);
    ASSERT_TRUE(write_zip(folder.path / "book.xlsx", parts));
    const std::string bytes = read_file(folder.path / "book.xlsx");
    // Each of three reads of the same bytes must give the line, so a result that depends on freed
    // memory is more likely to show up as a mismatch.
    for (int run = 0; run < 3; ++run) {
      auto markdown = read_xlsx(bytes);
      ASSERT_TRUE(markdown.ok()) << markdown.error();
      // The newlines on both sides make the whole table row match, not just a cell or a prefix of
      // it.
      EXPECT_NE(markdown->find("\n" + c.line + "\n"), std::string::npos) << *markdown;
    }
  }
}

// line_start says whether the text may open a block; only then are "#", "-" and "12." escaped. A
// pipe is escaped even mid-line, since the text may sit in a table cell. "&D" stays because it
// forms no entity, but "&amp;" is escaped so it reads back literally, and white space runs
// collapse and are trimmed.
TEST(MarkdownText, EscapesWhatWouldBecomeMarkup) {
  const struct {
    std::string text;
    bool line_start;
    std::string escaped;
  } cases[] = {
      {"a*b_c`d", true, "a\\*b\\_c\\`d"},
      {"[link](x) <b>", true, "\\[link\\](x) \\<b>"},
      {"# not a heading", true, "\\# not a heading"},
      {"- not a list", true, "\\- not a list"},
      {"12. not a list", true, "12\\. not a list"},
      {"12. in a cell", false, "12. in a cell"},
      {"a | b", false, "a \\| b"},
      {"R&D &amp; more", true, "R&D \\&amp; more"},
      {"  spaced \n  lines\t", true, "spaced lines"},
      {"中文 ~x~", true, "中文 \\~x\\~"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(escape_inline(c.text, c.line_start), c.escaped);
  }
  MarkdownWriter out;
  out.heading(2, "Sheet");
  // The row {"1"} is shorter than the header and is padded with an empty cell. The pipe in "x|y"
  // is escaped so it stays inside its cell.
  out.table({{"A", "B"}, {"1"}, {"x|y", "z"}});
  out.bullet(0, "one");
  // Each bullet level indents by two more spaces. Blocks are separated by a blank line, and the
  // text ends without a trailing newline.
  out.bullet(1, "two");
  out.paragraph("end");
  EXPECT_EQ(out.text(), "## Sheet\n\n| A | B |\n| --- | --- |\n| 1 |  |\n| x\\|y | z |\n\n- one\n  - two\n\nend");
}

// Markdown as the editor reads it (cmark-gfm), as HTML.
std::string rendered(const std::string& markdown) {
  // cmark returns a malloc'd buffer that the caller owns, so it is copied into a string before
  // being freed.
  char* html = cmark_markdown_to_html(markdown.data(), markdown.size(), CMARK_OPT_DEFAULT);
  std::string out = html;
  free(html);
  return out;
}

// Each case checks both the exact Markdown and what cmark-gfm renders from it. Spaces move outside
// the marks, and a span is written plain wherever CommonMark would not open or close emphasis, so
// no literal asterisks appear. Examples are "(x)" right after a letter, or italic directly after
// bold. Blank emphasis vanishes.
TEST(MarkdownText, SpansReadBackAsBoldAndItalicOrAsPlainText) {
  const struct {
    std::string name;
    std::vector<Span> spans;
    std::string markdown;
    std::string html;
  } cases[] = {
      {"bold, space, italic", {{"Bold", true}, {" "}, {"italic", false, true}, {" plain"}}, "**Bold** *italic* plain",
       "<p><strong>Bold</strong> <em>italic</em> plain</p>\n"},
      {"spaces go outside the marks", {{"  two words ", true}, {"after"}}, "**two words** after",
       "<p><strong>two words</strong> after</p>\n"},
      {"both", {{"x"}, {" both ", true, true}}, "x ***both***", "<p>x <em><strong>both</strong></em></p>\n"},
      {"inside a word", {{"foo"}, {"bar", true}, {"baz"}}, "foo**bar**baz", "<p>foo<strong>bar</strong>baz</p>\n"},
      {"punctuation after a letter", {{"word"}, {"(x)", true}}, "word(x)", "<p>word(x)</p>\n"},
      {"punctuation after a space", {{"say "}, {"(x)", true}, {"."}}, "say **(x)**.", "<p>say <strong>(x)</strong>.</p>\n"},
      {"escaped text inside", {{"a*b [c]", true}}, "**a\\*b \\[c\\]**", "<p><strong>a*b [c]</strong></p>\n"},
      {"right after other marks", {{"Bold", true}, {"Italic", false, true}}, "**Bold**Italic", "<p><strong>Bold</strong>Italic</p>\n"},
      {"a list marker stays text", {{"1. item", true}, {" - x"}}, "**1. item** - x", "<p><strong>1. item</strong> - x</p>\n"},
      {"escaped at the line start", {{"# no heading"}, {" bold", true}}, "\\# no heading **bold**", "<p># no heading <strong>bold</strong></p>\n"},
      {"CJK punctuation after a letter", {{"中"}, {"（ＧＨＱ）", true}}, "中（ＧＨＱ）", "<p>中（ＧＨＱ）</p>\n"},
      {"a symbol after a letter", {{"a"}, {"€5", true}}, "a€5", "<p>a€5</p>\n"},
      {"an ideographic space inside", {{"中"}, {"\u3000文", true}}, "中\u3000文", "<p>中\u3000文</p>\n"},
      {"blank emphasis", {{"   ", true}, {"x"}}, "x", "<p>x</p>\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string markdown = escape_spans(c.spans);
    EXPECT_EQ(markdown, c.markdown);
    EXPECT_EQ(rendered(markdown), c.html);
  }
  MarkdownWriter out;
  // paragraph and bullet also take spans and pass them through the same escaping.
  out.paragraph({{"A "}, {"bold", true}, {" word"}});
  out.bullet(0, {{"an "}, {"italic", false, true}, {" item"}});
  EXPECT_EQ(out.text(), "A **bold** word\n\n- an *italic* item");
}

// Whatever the spans hold, the Markdown reads back as their text: no stray "*", nothing lost.
TEST(MarkdownText, SpansOfAnyTextReadBackAsTheirText) {
  // The pieces mix markup characters, entities, CJK text and spaces, so random spans hit both
  // flanking and escaping edge cases.
  const std::vector<std::string> pieces = {"a", "b", " ", "  ", "*", "**", "_", "(", ")", "[", "]", ".", "1", "#", "-", "\\",
                                           "`", "!", "中", "。", "€", "x y", "&amp;", "<", ">", "|", "~"};
  // A fixed seed keeps all 3000 rounds identical on every run, so a failure reproduces, and the
  // ASSERT stops at the first failing Markdown.
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    // Each round builds one to five spans of one to three pieces. Each span is bold, and
    // separately italic, with one chance in three.
    std::vector<Span> spans(1 + random() % 5);
    std::string plain;
    for (Span& span : spans) {
      for (std::size_t n = 1 + random() % 3; n > 0; --n) span.text += pieces[random() % pieces.size()];
      span.bold = random() % 3 == 0;
      span.italic = random() % 3 == 0;
      plain += span.text;
    }
    // The text as HTML shows it: white space runs as one space, the line trimmed, "&<>" as entities.
    std::string expected;
    // A space is dropped at the start or after another space, and &, < and > become the entities
    // cmark writes; for example, " a  <" gives "a &lt;".
    for (const char c : plain) {
      if (c == ' ' && (expected.empty() || expected.back() == ' ')) continue;
      expected += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
    }
    while (!expected.empty() && expected.back() == ' ') expected.pop_back();
    const std::string markdown = escape_spans(spans);
    std::string html = rendered(markdown);
    // Stripping the paragraph and emphasis tags leaves only text, so any leftover asterisk or
    // backslash, or any lost character, shows up as a mismatch.
    for (const std::string tag : {"<p>", "</p>\n", "<strong>", "</strong>", "<em>", "</em>"}) {
      for (std::size_t at = html.find(tag); at != std::string::npos; at = html.find(tag)) html.erase(at, tag.size());
    }
    ASSERT_EQ(html, expected) << "markdown: " << markdown;
  }
}

}  // namespace
}  // namespace scrivlane::imports
