// Each format converted end to end (the real converters, sandboxed as in the application) from a
// small fixture: headings, lists, a table and non-ASCII text must come through.
#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "app/import/convert_document.h"
#include "app/import/csv_text.h"
#include "app/import/decode_html.h"
#include "app/import/office_readers.h"
#include "app/import/tests/import_fixture.h"
#include "app/import/tests/zip_builder.h"

namespace scrivlane::imports {
namespace {

using namespace testing;

// Patterns are matched against single lines of the Markdown.
void expect_lines(const std::string& markdown, const std::vector<std::string>& patterns) {
  for (const std::string& pattern : patterns) {
    const std::regex line(pattern, std::regex::multiline);
    EXPECT_TRUE(std::regex_search(markdown, line)) << "no line matches " << pattern << " in:\n" << markdown;
  }
}

struct FormatCase {
  std::string name;
  std::function<fs::path(const fs::path& folder)> source;
  std::vector<std::string> lines;
};

const std::string kHeading = R"(^#+ .*Quarterly report)";
const std::string kProse = "Crème brûlée and 中文";
const std::string kItem = R"(^- +First item)";
const std::string kTableRow = R"(^\| *北方 *\| *120 *\|)";

std::function<fs::path(const fs::path&)> by_pandoc(std::string format) {
  return [format](const fs::path& folder) { return made_by_pandoc(folder, format); };
}
std::function<fs::path(const fs::path&)> committed(std::string name) {
  return [name](const fs::path&) { return fixture(name); };
}
std::function<fs::path(const fs::path&)> written(std::string name, std::string bytes) {
  return [name, bytes](const fs::path& folder) {
    write_file(folder / name, bytes);
    return folder / name;
  };
}

// RTF as word processors write it: \u escapes with a code-page fallback byte.
const std::string kWordRtf =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0 Arial;}}\n"
    "{\\pard Cr\\u232\\'e8me br\\u251\\'fbl\\u233\\'e9e and \\u20013?\\u25991? \\par}\n}\n";

TEST(Converters, EveryFormatKeepsHeadingsListsTablesAndText) {
  const std::vector<FormatCase> cases = {
      {"docx", by_pandoc("docx"), {kHeading, kProse, kItem, kTableRow}},
      {"odt", by_pandoc("odt"), {kHeading, kProse, kItem, kTableRow}},
      {"epub", by_pandoc("epub"), {kHeading, kProse, kItem, kTableRow}},
      {"html", by_pandoc("html"), {kHeading, kProse, kItem, kTableRow}},
      {"html in GBK, quoted label", written("gbk.html", "<meta charset=\"gbk\"><h1>\xD6\xD0\xCE\xC4</h1>"), {"^# 中文$"}},
      {"html in Big5, labelled", written("big5.html", "<meta http-equiv=Content-Type content=\"text/html; charset=big5\"><h1>\xA4\xA4\xA4\xE5</h1>"), {"^# 中文$"}},
      {"rtf", by_pandoc("rtf"), {kHeading, "First item", kTableRow}},
      {"rtf", written("word.rtf", kWordRtf), {"Crème brûlée and 中文"}},
      {"pptx", by_pandoc("pptx"), {R"(^## .*Quarterly report)", kItem, kTableRow}},
      {"pptx", committed("sample.pptx"), {"^## 幻灯片 1$", "^Quarterly review$", R"(^- Growth über plan$)", R"(^  - Travel$)", R"(^\| 北方 \| 120 \|$)"}},
      {"odp", committed("sample.odp"), {"^## 幻灯片 2$", R"(^- Costs down$)", "^数字与表格$", R"(^\| Region \| Sales \|$)"}},
      {"ods", committed("sample.ods"), {"^## Budget$", R"(^\| Café crème \| 1,234.50 \| 25% \| 2024-03-01 \|$)", R"(^\| Pipe \\\| bar \| 3.00 \| 75% \|)", "^## 数据$", R"(^\| 苹果 \| 42 \|$)"}},
      {"xlsx", committed("sample.xlsx"), {"^## Budget$", R"(^\| Café crème \| 1,234.50 \| 25% \| 2024-03-01 \|$)", "^## 数据$", R"(^\| 苹果 \| 42 \|$)"}},
      {"xls", committed("sample.xls"), {"^## 工作表 1$", R"(^\| Café crème \| 1234.5 \|)", "^## 工作表 2$", R"(^\| 苹果 \| 42 \|$)"}},
      {"doc", committed("sample.doc"), {"Quarterly report", kProse, kItem, kTableRow}},
      {"pdf, right to left", committed("rtl.pdf"), {"^مرحبا بالعالم هذا نص عربي$", R"(^Mixed: السلام عليكم and more\.$)", "^שלום עולם$"}},
      {"pdf, right to left with numbers, punctuation and ligatures", committed("rtl-lines.pdf"),
       {"^أي كلمة عربية\\.$", "^لاتينية$", "^中 نص عربي$", "^العدد 123 في السطر$", "^שלום 42 עולם\\.$", "^\\(قوس\\) و «اقتباس»$"}},
      {"pdf", committed("sample.pdf"), {"^Quarterly report$", "^Crème brûlée and 中文 text in one paragraph.$", R"(^- First item$)", R"(^- Second item with emphasis$)"}},
  };
  scrivlane::testing::TempDir folder;
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path source = c.source(folder.path);
    const auto format = document_format(source);
    auto markdown = format ? convert_document(read_file(source), *format, source.filename().string()) : convert_html(decode_html_bytes(read_file(source)));
    if (!markdown.ok()) {
      ADD_FAILURE() << markdown.error();
      continue;
    }
    expect_lines(*markdown, c.lines);
    // Nothing the document shows is left as raw HTML, which notes do not show.
    EXPECT_EQ(markdown->find("<div"), std::string::npos) << *markdown;
    EXPECT_EQ(markdown->find("<table"), std::string::npos) << *markdown;
  }
}

// The lines of the Markdown that belong to pipe tables, in order.
std::vector<std::string> table_lines(const std::string& markdown) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < markdown.size()) {
    const std::size_t end = std::min(markdown.find('\n', start), markdown.size());
    if (markdown[start] == '|') out.push_back(markdown.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

TEST(Converters, TablesThatGfmCannotWriteBecomePipeTables) {
  const struct {
    std::string name;
    std::string html;
    std::vector<std::string> rows;  // every line of the table, the separator as "-"
  } cases[] = {
      {"paragraphs, lists and spans",
       "<table><tr><th>A</th><th>B</th></tr>"
       "<tr><td><p>one</p><p>two</p></td><td><ul><li>x</li><li>y</li></ul></td></tr>"
       "<tr><td colspan='2'>wide</td></tr>"
       "<tr><td rowspan='2'>tall</td><td>r1</td></tr><tr><td>r2</td></tr></table>",
       {R"(\| A +\| B +\|)", "-", R"(\| one two +\| • x • y +\|)", R"(\| wide +\| +\|)", R"(\| tall +\| r1 +\|)",
        R"(\| +\| r2 +\|)"}},
      {"a row span under a header",
       "<table><tr><th>H1</th><th>H2</th></tr><tr><td>a</td><td rowspan=2>s</td></tr><tr><td>b</td></tr></table>",
       {R"(\| H1 +\| H2 +\|)", "-", R"(\| a +\| s +\|)", R"(\| b +\| +\|)"}},
      {"no header row, two bodies",
       "<table><tbody><tr><td><p>p</p><p>q</p></td></tr></tbody><tbody><tr><td>z</td></tr></tbody></table>",
       {R"(\| +\|)", "-", R"(\| p q +\|)", R"(\| z +\|)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto markdown = convert_html(c.html);
    ASSERT_TRUE(markdown.ok()) << markdown.error();
    const std::vector<std::string> lines = table_lines(*markdown);
    // Each row exactly once, in order.
    ASSERT_EQ(lines.size(), c.rows.size()) << *markdown;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::regex row(c.rows[i] == "-" ? R"(\|[-:| ]+\|)" : c.rows[i]);
      EXPECT_TRUE(std::regex_match(lines[i], row)) << lines[i] << " is not " << c.rows[i];
    }
    EXPECT_EQ(markdown->find('<'), std::string::npos) << *markdown;
  }
}

TEST(Converters, RtfKeepsEveryCharacterInItsCodePage) {
  const struct {
    std::string name;
    std::string rtf;
    std::string text;
  } cases[] = {
      {"\\u with a ? fallback", R"({\rtf1\ansi\uc1 \u220?berblick na\u239?ve \u20013?\u25991? end\par})",
       "Überblick naïve 中文 end"},
      {"\\uc2 with escaped fallbacks", R"({\rtf1\ansi\ansicpg932\uc2 \u26085\'93\'fa\u26412\'96\'7b {\uc1 \u-10179?\u-8704?}ok\par})",
       "日本 😀ok"},
      {"code page 1250", R"({\rtf1\ansi\ansicpg1250 \'e8esk\'fd \'9atrudl\par})", "český štrudl"},
      {"code page 932, trail bytes written as text",
       R"({\rtf1\ansi\ansicpg932 \'93\'fa\'96\'7b\'8c\'ea\'83\\\'83A\'81\'69\'82\'66\'82\'67\'82\'70\'81\'6a\par})",
       "日本語ソア（ＧＨＱ）"},
      {"a Shift_JIS font in a Windows-1252 document",
       "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\froman\\fcharset0 Times;}{\\f1\\fmodern\\fprq1\\fcharset128 MS Gothic;}}\n"
       "{\\pard caf\\'e9 {\\f1 \\'93\\'fa\\'96\\'7b}\\par}}",
       "café 日本"},
      {"raw Windows-1252 bytes", "{\\rtf1\\ansi Cr\xE8me\\par}", "Crème"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto markdown = convert_document(c.rtf, DocumentFormat::Rtf, "test.rtf");
    ASSERT_TRUE(markdown.ok()) << markdown.error();
    // As text, not as code: a fixed-pitch CJK font is the document's ordinary font.
    EXPECT_EQ(*markdown, c.text + "\n");
  }
}

// A real Japanese RTF (code page 932 fonts, fixed-pitch, in a document without \ansicpg).
TEST(Converters, RealJapaneseRtfKeepsItsText) {
  const fs::path source = fs::path(SCRIVLANE_SHARED_DATA_DIR) / "import" / "tika-testRTFJapanese.rtf";
  auto markdown = convert_document(read_file(source), DocumentFormat::Rtf, source.filename().string());
  ASSERT_TRUE(markdown.ok()) << markdown.error();
  expect_lines(*markdown, {"^\\*\\*ゾルゲと尾崎、淡々と最期", "連合国軍総司令部（ＧＨＱ）が作成した", R"(^1\. +ゾルゲの処刑記録、$)",
                           R"(^\| 今回発見されたのは、 +\| ＧＨＱ内の情報部門)"});
  EXPECT_EQ(markdown->find('`'), std::string::npos) << *markdown;
}

// An OpenDocument text as office suites write it: header rows in <table:table-header-rows>, a list
// in a cell, quotations and preformatted text as paragraph styles, numbered lists, notes.
TEST(Converters, OdtKeepsHeaderRowsListsInCellsQuotesCodeAndNotes) {
  scrivlane::testing::TempDir folder;
  write_file(folder.path / "rich.md",
             "# Report\n\nText with a note[^1], **bold**, *italic*, `code` and a [site](https://example.com/).\n\n"
             "+------+-------+\n| Name | Notes |\n+======+=======+\n| a    | - x   |\n|      | - y   |\n+------+-------+\n"
             "| b    | plain |\n+------+-------+\n\n"
             "> A quoted line.\n\n```\ncode line 1\n  indented line 2\n```\n\n1. first\n2. second\n   - nested\n\n"
             "[^1]: The note.\n");
  const std::string command = "/usr/bin/pandoc '" + (folder.path / "rich.md").string() + "' -o '" + (folder.path / "rich.odt").string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  auto markdown = convert_document(read_file(folder.path / "rich.odt"), DocumentFormat::OpenDocumentText, "rich.odt");
  ASSERT_TRUE(markdown.ok()) << markdown.error();
  expect_lines(*markdown, {"^# Report$", R"(^Text with a note\[\^1\], \*\*bold\*\*, \*italic\*, `code` and a \[site\]\(https://example.com/\)\.$)",
                           R"(^\| Name +\| Notes +\|$)", R"(^\| a +\| • x • y +\|$)", R"(^\| b +\| plain +\|$)",
                           R"(^> A quoted line\.$)", R"(^ *code line 1\n +  indented line 2$)", R"(^1\. +first\n2\. +second$)",
                           R"(^ +- +nested$)", R"(^\[\^1\]: The note\.$)"});
}

// Books and pages that pandoc writes: EPUB 3 notes as list items with back-links, highlighted code
// marked "sourceCode" before its language.
TEST(Converters, EpubKeepsFootnotesAndCodeKeepsItsLanguage) {
  scrivlane::testing::TempDir folder;
  write_file(folder.path / "notes.md", "# Notes\n\nText with a note[^1] and another[^2], **bold** *italic*.\n\n"
                                       "```python\ndef hello():\n    return \"世界 <tag> & done\"\n```\n\n"
                                       "[^1]: The first note.\n[^2]: The second note.\n");
  for (const std::string format : {"epub", "html"}) {
    SCOPED_TRACE(format);
    const fs::path out = folder.path / ("notes." + format);
    const std::string command = "/usr/bin/pandoc --standalone --metadata title=Notes '" + (folder.path / "notes.md").string() +
                                "' -o '" + out.string() + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const auto document = document_format(out);
    auto markdown = document ? convert_document(read_file(out), *document, "notes." + format) : convert_html(read_file(out));
    ASSERT_TRUE(markdown.ok()) << markdown.error();
    // White space between tags stays: words apart, code on its lines.
    expect_lines(*markdown, {"^``` ?python\ndef hello\\(\\):\n    return \"世界 <tag> & done\"\n```$"});
    EXPECT_EQ(markdown->find("sourceCode"), std::string::npos) << *markdown;
    if (format == "epub") {
      expect_lines(*markdown, {R"(^Text with a note\[\^1\] and another\[\^2\], \*\*bold\*\* \*italic\*\.$)", R"(^\[\^1\]: The first note\.$)", R"(^\[\^2\]: The second note\.$)"});
      EXPECT_EQ(markdown->find("↩"), std::string::npos) << *markdown;
      EXPECT_EQ(markdown->find("---"), std::string::npos) << *markdown;
    }
  }
}

// Documents pandoc writes from Markdown with numbered lists and notes: a deck keeps its numbered
// and nested lists, an RTF its notes (written as a destination pandoc's own reader skipped), its
// lists (written as typed markers after a hanging indent) and its tables' first row as their header.
TEST(Converters, NumberedListsInSlidesAndNotesInRtf) {
  scrivlane::testing::TempDir folder;
  write_file(folder.path / "lists.md", "# Steps\n\n1. one\n2. two\n    1. sub a\n    2. sub b\n    - bullet\n3. three\n\n- point\n    - detail\n\n"
                                       "| Name | Value |\n|------|-------|\n| 北方 | 120 |\n\n"
                                       "A note[^1] here.\n\n[^1]: The note.\n");
  for (const std::string format : {"pptx", "rtf"}) {
    SCOPED_TRACE(format);
    const fs::path out = folder.path / ("lists." + format);
    const std::string command = "/usr/bin/pandoc --standalone '" + (folder.path / "lists.md").string() + "' -o '" + out.string() + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    auto markdown = convert_document(read_file(out), *document_format(out), out.filename().string());
    ASSERT_TRUE(markdown.ok()) << markdown.error();
    if (format == "pptx") {
      expect_lines(*markdown, {R"(^1\. one\n2\. two\n   1\. sub a\n   2\. sub b\n   - bullet\n3\. three$)", R"(^- point\n  - detail$)"});
    } else {
      expect_lines(*markdown, {R"(^A note\[\^1\] here\.$)", R"(^\[\^1\]: +The note\.$)", R"(^1\. +one$)", R"(^2\. +two$)",
                               R"(^ +1\. +sub a$)", R"(^ +2\. +sub b$)", R"(^ +- +bullet$)",
                               R"(^3\. +three$)", R"(^- +point$)", R"(^ +- +detail$)",
                               // The first row is the header, not a blank row above it.
                               R"(^\| Name +\| Value +\|\n\|-+\|-+\|\n\| 北方 +\| 120 +\|$)"});
    }
  }
}

// A real legacy PowerPoint file whose text is all in text boxes, shapes and a table of the slide's
// drawing, none in the slide list: Japanese and Gothic (beyond the BMP) text included. Its character
// runs make words bold or italic; underline has no Markdown form and stays plain.
TEST(Converters, RealLegacyPowerPointKeepsItsTextBoxes) {
  const fs::path source = fs::path(SCRIVLANE_SHARED_DATA_DIR) / "import" / "tika-testPPT_various.ppt";
  auto markdown = convert_document(read_file(source), DocumentFormat::LegacyPowerPoint, source.filename().string());
  ASSERT_TRUE(markdown.ok()) << markdown.error();
  expect_lines(*markdown, {"^## 幻灯片 1$", "^Here is a text box$", R"(^\| Row 1 Col 1 \| Row 1 Col 2 \| Row 1 Col 3 \|\n\| --- \| --- \| --- \|\n\| Row 2 Col 1 \| Row 2 Col 2 \| Row 2 Col 3 \|$)", R"(^- Bullet 1\n- Bullet 2\n- Bullet 3$)", "^ゾルゲと尾崎、淡々と最期$",
                           "^（ＧＨＱ）$", "^𐌲𐌿𐍄𐌹𐍃𐌺$", R"(^\\\[1\\\] This is a footnote\.$)",
                           R"(^\*\*Bold\*\* \*italic\* underline superscript subscript$)"});
  // Master slides ("Click to edit ...") and notes are left out.
  EXPECT_EQ(markdown->find("Click to edit"), std::string::npos) << *markdown;
}

// Legacy PowerPoint records: a header (version and instance, type, length) and the body.
std::string le(std::uint32_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
  return out;
}
std::string record(std::uint16_t type, const std::string& body) {
  return le(0, 2) + le(type, 2) + le(static_cast<std::uint32_t>(body.size()), 4) + body;
}
std::string container(std::uint16_t type, const std::string& body) {
  return le(0xF, 2) + le(type, 2) + le(static_cast<std::uint32_t>(body.size()), 4) + body;
}

// A compound file of 512-byte sectors around one "PowerPoint Document" stream: the FAT in sector 0,
// the directory in sector 1, the stream (at least the 4096 bytes that keep it out of the mini stream) after.
std::string ppt_file(std::string stream) {
  const std::size_t size = std::max<std::size_t>(stream.size(), 4096), sectors = (size + 511) / 512;
  stream.resize(sectors * 512, '\0');
  std::string header = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(16, '\0') + le(0x3E, 2) + le(3, 2) +
                       le(0xFFFE, 2) + le(9, 2) + le(6, 2) + std::string(10, '\0') + le(1, 4) + le(1, 4) + le(0, 4) + le(4096, 4) +
                       le(0xFFFFFFFE, 4) + le(0, 4) + le(0xFFFFFFFE, 4) + le(0, 4) + le(0, 4);
  for (int i = 1; i < 109; ++i) header += le(0xFFFFFFFF, 4);
  std::string fat = le(0xFFFFFFFD, 4) + le(0xFFFFFFFE, 4);
  for (std::size_t i = 0; i < sectors; ++i) fat += le(i + 1 < sectors ? static_cast<std::uint32_t>(i + 3) : 0xFFFFFFFE, 4);
  fat.resize(512, '\xFF');
  const auto entry = [](std::u16string name, int type, std::uint32_t start, std::size_t bytes) {
    std::string out;
    for (const char16_t c : name) out += le(c, 2);
    out.resize(64, '\0');
    out += le(static_cast<std::uint32_t>((name.size() + 1) * 2), 2) + static_cast<char>(type) + '\1' + le(0xFFFFFFFF, 4) +
           le(0xFFFFFFFF, 4) + le(type == 5 ? 1 : 0xFFFFFFFF, 4);
    out.resize(116, '\0');
    return out + le(start, 4) + le(static_cast<std::uint32_t>(bytes), 4) + le(0, 4);
  };
  std::string directory = entry(u"Root Entry", 5, 0xFFFFFFFE, 0) + entry(u"PowerPoint Document", 2, 2, size);
  directory.resize(512, '\0');
  return header + fat + directory + stream;
}

// PowerPoint 2000 and later keep a text box's automatic numbering in the box's "___PPT9" tag: a
// StyleTextProp9Atom whose entries follow the text's character runs (a run whose mark, pp9rt,
// differs from the run before takes the next entry). A box without the tag keeps its bullets.
TEST(Converters, LegacyPowerPointNumberedParagraphsAreNumberedLists) {
  const auto box = [](const std::string& text, const std::string& tags) {
    // Paragraph runs: the first paragraph without a bullet, the others with; character runs: the
    // list's characters marked 1, so they take the second entry.
    const std::string styles = le(7, 4) + le(0, 2) + le(1, 4) + le(0, 2) + le(static_cast<std::uint32_t>(text.size()) - 6, 4) + le(0, 2) +
                               le(1, 4) + le(1, 2) + le(7, 4) + le(0, 4) + le(static_cast<std::uint32_t>(text.size()) - 6, 4) +
                               le(0x400, 4) + le(0x400, 2);
    std::string name;
    for (const char c : std::string("___PPT9")) name += le(static_cast<std::uint32_t>(c), 2);
    const std::string client_data =
        tags.empty() ? "" : container(0xF011, container(0x1388, container(0x138A, record(0x0FBA, name) + record(0x138B, record(0x0FAC, tags)))));
    return container(0xF004, client_data + container(0xF00D, record(0x0F9F, le(4, 4)) + record(0x0FA8, text) + record(0x0FA1, styles)));
  };
  // Entry 0 sets nothing; entry 1 numbers its paragraphs "1.", "2.", ... (scheme 3) from 4.
  const std::string numbering = std::string(12, '\0') + le(0x3000000, 4) + le(1, 2) + le(3, 2) + le(4, 2) + le(0, 4) + le(0, 4);
  const std::string slide = container(0x03EE, container(0x040C, container(0xF002, container(0xF003,
      box("Steps:\rOne\rTwo\rThree", numbering) + box("Notes:\rAlpha\rBeta", "")))));
  auto markdown = read_ppt(ppt_file(slide));
  ASSERT_TRUE(markdown.ok()) << markdown.error();
  EXPECT_EQ(*markdown, "## 幻灯片 1\n\nSteps:\n\n4. One\n5. Two\n6. Three\n\nNotes:\n\n- Alpha\n- Beta");
}

// What an office suite writes beyond pandoc: numbered chapters as headings inside a list, a
// captioned picture (a frame whose text box holds the picture's frame and the caption), a comment,
// preformatted text whose spaces are <text:s>, a numbered list style defined among the styles.
TEST(Converters, OdtAsOfficeSuitesWriteIt) {
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
  const std::string content = R"(<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:xlink="http://www.w3.org/1999/xlink"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0">
<office:automatic-styles>
 <style:style style:name="P1" style:family="paragraph" style:parent-style-name="Preformatted_20_Text"/>
 <style:style style:name="T1" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style>
</office:automatic-styles>
<office:body><office:text>
 <text:list text:style-name="Outline"><text:list-item><text:h text:outline-level="1">Chapter</text:h></text:list-item></text:list>
 <text:p>Before<office:annotation><text:p>a comment</text:p></office:annotation> <text:span text:style-name="T1">after</text:span>.</text:p>
 <text:p><draw:frame draw:name="Frame1"><draw:text-box><text:p><draw:frame draw:name="Image1"><draw:image xlink:href="Pictures/chart.png"/><svg:title>Sales chart</svg:title></draw:frame>Figure 1: Sales</text:p></draw:text-box></draw:frame></text:p>
 <text:p text:style-name="P1">if (x)<text:s text:c="3"/>y();</text:p>
 <text:list text:style-name="Steps"><text:list-item><text:p>one</text:p></text:list-item><text:list-item><text:p>two</text:p></text:list-item></text:list>
 <table:table><table:table-column table:number-columns-repeated="2"/>
  <table:table-header-rows><table:table-row><table:table-cell><text:p>Name</text:p></table:table-cell><table:table-cell><text:p>Notes</text:p></table:table-cell></table:table-row></table:table-header-rows>
  <table:table-row><table:table-cell table:number-columns-spanned="2"><text:p>wide</text:p></table:table-cell><table:covered-table-cell/></table:table-row>
 </table:table>
</office:text></office:body></office:document-content>)";
  const std::string styles = R"(<office:document-styles xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0">
<office:styles><text:list-style style:name="Steps"><text:list-level-style-number text:level="1"/></text:list-style></office:styles>
</office:document-styles>)";
  scrivlane::testing::TempDir folder;
  const fs::path odt = folder.path / "suite.odt";
  ASSERT_TRUE(write_zip(odt, {{"mimetype", "application/vnd.oasis.opendocument.text"}, {"content.xml", content},
                              {"styles.xml", styles}, {"Pictures/chart.png", png}}));
  auto markdown = convert_document(read_file(odt), DocumentFormat::OpenDocumentText, "suite.odt");
  ASSERT_TRUE(markdown.ok()) << markdown.error();
  expect_lines(*markdown, {"^# Chapter$", R"(^Before \*\*after\*\*\.$)", R"(^!\[Sales chart\]\(data:image/png;base64,[A-Za-z0-9+/=]+\)Figure 1: Sales$)",
                           "^ *if \\(x\\)   y\\(\\);$", R"(^1\. +one\n2\. +two$)", R"(^\| Name +\| Notes +\|$)", R"(^\| wide +\| +\|$)"});
  EXPECT_EQ(markdown->find("comment"), std::string::npos) << *markdown;
}

// Lists and tables nested deeper than any office suite writes, yet within what the parse allows:
// the innermost text is kept, never dropped without a word.
TEST(Converters, OdtKeepsDeeplyNestedContent) {
  std::string nested;
  for (int i = 0; i < 60; ++i) nested += "<text:list><text:list-item><text:p>level " + std::to_string(i) + "</text:p>";
  nested += "<table:table><table:table-row><table:table-cell><text:p>innermost 最深</text:p></table:table-cell></table:table-row></table:table>";
  for (int i = 0; i < 60; ++i) nested += "</text:list-item></text:list>";
  const std::string content = R"(<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0">
<office:body><office:text>)" + nested + "<text:p>after</text:p></office:text></office:body></office:document-content>";
  scrivlane::testing::TempDir folder;
  const fs::path odt = folder.path / "deep.odt";
  ASSERT_TRUE(write_zip(odt, {{"mimetype", "application/vnd.oasis.opendocument.text"}, {"content.xml", content}}));
  auto markdown = convert_document(read_file(odt), DocumentFormat::OpenDocumentText, "deep.odt");
  ASSERT_TRUE(markdown.ok()) << markdown.error();
  expect_lines(*markdown, {R"(^ *- +level 0$)", R"(^ *- +level 59$)", "innermost 最深", "^after$"});
}

TEST(Converters, CsvAsSpreadsheetsSaveIt) {
  const struct {
    std::string name;
    std::string bytes;
  } cases[] = {
      {"comma, UTF-8", "Name,Amount\nCafé,3\n"},
      {"comma, byte-order mark", "\xEF\xBB\xBFName,Amount\r\nCafé,3\r\n"},
      {"semicolon, quoted separators", "Name;Amount\r\n\"Café; au lait\";3\r\n"},
      {"semicolon, windows-1252", "Name;Amount\r\nCaf\xE9;3\r\n"},
      {"comma, GBK", "Name,Amount\r\n\xC5\xAE\xB2\xE8,3\r\n"},
      // 40 bytes: the literal without its terminating NUL.
      {"UTF-16LE with mark", std::string("\xFF\xFEN\0a\0m\0e\0,\0A\0m\0o\0u\0n\0t\0\n\0C\0a\0f\0\xE9\0,\0003\0\n\0", 40)},
      {"tab, blank lines", "Name\tAmount\n\nCafé\t3\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto markdown = convert_document(c.bytes, DocumentFormat::Csv, "test.csv");
    ASSERT_TRUE(markdown.ok()) << markdown.error();
    expect_lines(*markdown, {R"(^\| Name +\| Amount +\|$)", R"(^\| (Café|Café; au lait|女茶) +\| 3 +\|$)"});
  }
}

// Our own table writer: cells on one line with their pipes escaped, short rows padded, and a table
// too wide or too long for a note cut with a line that says so, not a failure.
TEST(Converters, CsvTablesAreWrittenWholeOrCutWithAWarning) {
  auto markdown = convert_document("a,b,c\n\"x|y\nz\",\"say \"\"hi\"\"\"\nonly\n", DocumentFormat::Csv, "test.csv");
  ASSERT_TRUE(markdown.ok()) << markdown.error();
  EXPECT_EQ(*markdown, "| a | b | c |\n| --- | --- | --- |\n| x\\|y z | say \"hi\" |  |\n| only |  |  |\n");

  std::string wide;
  for (int c = 0; c < 300; ++c) wide += "h" + std::to_string(c) + (c < 299 ? "," : "\n");
  wide += "1\n";
  markdown = convert_document(wide, DocumentFormat::Csv, "wide.csv");
  ASSERT_TRUE(markdown.ok()) << markdown.error();
  expect_lines(*markdown, {"^表格过大，笔记只收了前 256 列（共 300 列）。$", R"(^\| h0 \| .*\| h255 \|$)", R"(^\| 1 \|( +\|){255}$)"});
  EXPECT_EQ(markdown->find("h256"), std::string::npos);

  std::string tall = "n,text\n";
  const std::string filler(200, 'x');
  std::size_t rows = 0;
  while (tall.size() < kMaxCsvNoteBytes + (1u << 20)) tall += std::to_string(++rows) + "," + filler + "\n";
  markdown = convert_document(tall, DocumentFormat::Csv, "tall.csv");
  ASSERT_TRUE(markdown.ok()) << markdown.error();
  EXPECT_LE(markdown->size(), kMaxCsvNoteBytes + 200);
  const std::regex warning("^表格过大，笔记只收了前 ([0-9]+) 行（共 " + std::to_string(rows + 1) + " 行）。$", std::regex::multiline);
  std::smatch kept;
  ASSERT_TRUE(std::regex_search(*markdown, kept, warning)) << markdown->substr(0, 200);
  // The last row kept is whole: the number of rows kept, less the header.
  const std::string last = "\n| " + std::to_string(std::stoul(kept[1]) - 1) + " | " + filler + " |\n";
  EXPECT_TRUE(markdown->ends_with(last)) << markdown->substr(markdown->size() - 300);
}

}  // namespace
}  // namespace scrivlane::imports
