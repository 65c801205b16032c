// Broken, encrypted, truncated, empty and hostile files, dropped at once on scrivlane-import (the
// application's sorting and worker in a process of its own): every file ends as a clear failure, an
// attachment or a safe note; no empty note, nothing written outside the workspace, no process left.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "app/import/office_readers.h"
#include "app/import/ooxml_package.h"
#include "app/import/sheet_grid.h"
#include "app/import/tests/import_fixture.h"
#include "app/import/tests/zip_builder.h"
#include "app/import/zip_package.h"

namespace scrivlane::imports {
namespace {

using namespace testing;

// Every file under `folder` but those under `except`, with its size.
std::set<std::pair<std::string, std::uintmax_t>> files_under(const fs::path& folder, const fs::path& except) {
  // Collects every entry (not only files) into a set keyed by path string, so two snapshots
  // compare equal only when the same paths exist with the same sizes.
  std::set<std::pair<std::string, std::uintmax_t>> out;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    // Skipping `except` and disabling recursion on it leaves `except` and everything beneath it
    // out of the set; the output workspace may change freely while the rest of the test folder may
    // not.
    if (it->path() == except) {
      it.disable_recursion_pending();
      continue;
    }
    // Directories and other non-regular entries are recorded with size 0, so for them only their
    // presence is compared.
    out.emplace(it->path().string(), it->is_regular_file() ? it->file_size() : 0);
  }
  return out;
}

// Runs the import tool once on all files and returns the JSON events it prints on standard output,
// one per line.
std::vector<json::Value> run_tool(const std::vector<fs::path>& files, const fs::path& tmpdir) {
  // TMPDIR points the tool's scratch space into the test folder, so any converter input folder
  // left behind would show up in the snapshot comparison.
  std::string command = "TMPDIR='" + tmpdir.string() + "' " SCRIVLANE_IMPORT_TOOL;
  for (const fs::path& file : files) command += " '" + file.string() + "'";
  // Standard error is discarded, so only the event lines reach the parser.
  command += " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  // pclose yields the tool's exit status; the tool must exit with 0 even when every file fails.
  EXPECT_EQ(pclose(pipe), 0);
  std::vector<json::Value> events;
  for (std::size_t start = 0; start < out.size();) {
    const std::size_t end = out.find('\n', start);
    // Each line must parse as JSON, since value() is taken without a check.
    events.push_back(json::parse(out.substr(start, end - start)).value());
    start = end + 1;
  }
  return events;
}

// `levels` copies of `open`, `inner`, then `levels` copies of `close`.
std::string nested(std::size_t levels, std::string_view open, std::string_view inner, std::string_view close) {
  // For example, nested(2, "<a>", "x", "</a>") gives "<a><a>x</a></a>".
  std::string out;
  for (std::size_t i = 0; i < levels; ++i) out += open;
  out += inner;
  for (std::size_t i = 0; i < levels; ++i) out += close;
  return out;
}

// A spreadsheet of one sheet holding `rows`.
std::vector<std::pair<std::string, std::string>> spreadsheet_parts(const std::string& rows) {
  // The archive holds only content.xml, so the ODF readers see nothing but the table markup.
  return {{"content.xml", "<office:document-content><office:body><office:spreadsheet><table:table table:name=\"T\">" + rows +
                              "</table:table></office:spreadsheet></office:body></office:document-content>"}};
}

// A presentation of one page holding `shapes`.
std::vector<std::pair<std::string, std::string>> presentation_parts(const std::string& shapes) {
  return {{"content.xml", "<office:document-content><office:body><office:presentation><draw:page>" + shapes +
                              "</draw:page></office:presentation></office:body></office:document-content>"}};
}

// A deck of one slide whose shape tree holds `shapes`.
std::vector<std::pair<std::string, std::string>> deck_parts(const std::string& shapes) {
  // The presentation lists one slide whose relationship rId1 targets slides/slide1.xml, which
  // resolves against ppt/ to the third part, the name the depth error later reports.
  return {
      {"ppt/presentation.xml",
       "<p:presentation xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
       "<p:sldIdLst><p:sldId id=\"256\" r:id=\"rId1\"/></p:sldIdLst></p:presentation>"},
      {"ppt/_rels/presentation.xml.rels",
       "<Relationships><Relationship Id=\"rId1\" Type=\"slide\" Target=\"slides/slide1.xml\"/></Relationships>"},
      {"ppt/slides/slide1.xml", "<p:sld><p:cSld><p:spTree>" + shapes + "</p:spTree></p:cSld></p:sld>"},
  };
}

// Scripts, event handlers, javascript:, vbscript: and data: links, an iframe, an object and a
// refresh meta sit beside plain text and one https link, so the note check can tell kept content
// from dropped content.
const char* const kHostileHtml =
    "<html><head><meta http-equiv=refresh content='0;url=javascript:alert(1)'><script>alert('script')</script></head>"
    "<body onload=\"alert('load')\"><h1>Visible heading</h1>"
    "<p><a href=\"javascript:alert('a')\">js link</a> <a href=' JaVaScRiPt:alert(2)'>mixed case</a> "
    "<a href='vbscript:msgbox'>vb link</a> <a href='data:text/html,<script>alert(3)</script>'>data link</a> "
    "<a href='https://example.org/'>web link</a></p>"
    "<iframe src='https://example.org/frame'></iframe><img src='javascript:alert(4)' alt='bad image'>"
    "<object data='x.swf'></object><p onclick=\"alert('click')\">clickable text</p></body></html>";

// An encryption dictionary whose empty user password does not match: poppler keeps the file locked.
const char* const kEncryptedPdf =
    "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[]/Count 0>>endobj\n"
    "3 0 obj<</Filter/Standard/V 1/R 2/O<0000000000000000000000000000000000000000000000000000000000000000>"
    "/U<1111111111111111111111111111111111111111111111111111111111111111>/P -4>>endobj\n"
    "trailer<</Root 1 0 R/Encrypt 3 0 R/ID[<01020304050607080910111213141516><01020304050607080910111213141516>]>>\n%%EOF\n";

// Every hostile file is written into the sources folder, the tool converts them in one run, and
// then each file's outcome, the written notes and the untouched rest of the test folder are
// checked.
TEST_F(ImportTest, HostileFilesEndAsFailuresAttachmentsOrSafeNotes) {
  // Far beyond the 256-level nesting limit named in the expected messages, yet small once zipped.
  constexpr std::size_t kDeep = 100'000;
  const fs::path docx = made_by_pandoc(sources, "docx", "whole");
  const std::string docx_bytes = read_file(docx);
  const std::string pdf_bytes = read_file(fixture("sample.pdf"));
  // 1000 rows of 1000 numeric cells: a million cells, which the reader must reject as too many.
  std::string million_cells;
  for (int row = 1; row <= 1000; ++row) {
    million_cells += "<row r=\"" + std::to_string(row) + "\">";
    for (int column = 0; column < 1000; ++column) million_cells += "<c t=\"n\"><v>1</v></c>";
    million_cells += "</row>";
  }
  std::vector<std::pair<std::string, std::string>> many_parts;
  // 10,001 empty parts, one more than the 10,000-part limit in the expected pptx message.
  for (int i = 0; i < 10'001; ++i) many_parts.emplace_back("p/" + std::to_string(i), "");

  struct Case {
    std::string file;
    std::function<void(const fs::path&)> make;
    // The text after "failed: " must begin the reason the tool reports for this file.
    std::string outcome;  // "failed: <start of the reason>", "archived" or "note"
  };
  const std::vector<Case> cases = {
      {"truncated.docx", [&](const fs::path& p) { write_file(p, docx_bytes.substr(0, docx_bytes.size() / 2)); }, "failed: 文档转换失败: pandoc"},
      {"random.docx", [&](const fs::path& p) { write_file(p, std::string(5000, '\x9c')); }, "failed: 文档转换失败: pandoc"},
      {"empty.odt", [&](const fs::path& p) { write_file(p, ""); }, "failed: 文档转换失败: 文件是空的"},
      {"protected.docx",
       [&](const fs::path& p) {
         // An eight-byte header, padding, then the stream name "EncryptedPackage" in UTF-16LE
         // (each character followed by a zero byte), enough for the tool to report the file as
         // encrypted.
         std::string stream;
         for (const char c : std::string_view("EncryptedPackage")) stream += {c, '\0'};
         write_file(p, std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(500, '\0') + stream + std::string(500, '\0'));
       },
       "failed: 文档转换失败: 文件已加密，无法转换"},
      {"encrypted.xlsx", [&](const fs::path& p) { write_zip(p, workbook_parts("<row><c t=\"inlineStr\"><is><t>secret</t></is></c></row>"), "pw"); },
       "failed: 文档转换失败: xlsx 文件已加密"},
      {"bomb.xlsx", [&](const fs::path& p) { write_zip(p, workbook_parts(std::string((std::size_t{300} << 20), ' '))); },
       "failed: 文档转换失败: xlsx " + unpacked_cap_message({})},
      {"million.xlsx", [&](const fs::path& p) { write_zip(p, workbook_parts(million_cells)); }, "failed: 文档转换失败: " + too_many_cells_message()},
      {"repeated.ods",
       [&](const fs::path& p) {
         // One cell repeated 1000 times in 1000 repeated rows: the cell count must be taken after
         // the repeat attributes, giving a million cells from a few bytes.
         write_zip(p, {{"content.xml",
                        "<office:document-content><office:body><office:spreadsheet><table:table table:name=\"T\">"
                        "<table:table-row table:number-rows-repeated=\"1000\"><table:table-cell table:number-columns-repeated=\"1000\">"
                        "<text:p>x</text:p></table:table-cell></table:table-row></table:table></office:spreadsheet></office:body>"
                        "</office:document-content>"}});
       },
       "failed: 文档转换失败: " + too_many_cells_message()},
      {"parts.pptx", [&](const fs::path& p) { write_zip(p, many_parts); }, "failed: 文档转换失败: pptx 文件的部件超过 10000 个上限"},
      {"laughs.xlsx",
       [&](const fs::path& p) {
         auto parts = workbook_parts("<row><c r=\"A1\" t=\"inlineStr\"><is><t>&lol3;</t></is></c></row>");
         // Each entity level repeats the one below ten times, so &lol3; would expand to 1000
         // copies of "lol"; the note must still be written, and the size check below shows the
         // entities stayed unexpanded.
         parts.back().second.insert(0, "<?xml version=\"1.0\"?><!DOCTYPE worksheet [<!ENTITY lol \"lol\">"
                                       "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
                                       "<!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;\">"
                                       "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">]>");
         write_zip(p, parts);
       },
       "note"},
      {"binary.xlsb", [&](const fs::path& p) { write_zip(p, {{"xl/workbook.bin", "\x83\x01"}}); }, "failed: 文档转换失败: xlsb"},
      {"hostile.html", [&](const fs::path& p) { write_file(p, kHostileHtml); }, "note"},
      {"nested.html",
       [&](const fs::path& p) {
         // 20,000 nested divs in HTML must still give a note rather than a failure.
         std::string html;
         for (int i = 0; i < 20'000; ++i) html += "<div>";
         html += "deep";
         for (int i = 0; i < 20'000; ++i) html += "</div>";
         write_file(p, html);
       },
       "note"},
      // Nesting that no office suite writes, a few kilobytes zipped: the readers' walks would run out of stack.
      {"spans.ods",
       [&](const fs::path& p) {
         // Spans nested 100,000 deep inside one paragraph of one cell; the reader has to stop at
         // the depth limit instead of recursing.
         write_zip(p, spreadsheet_parts("<table:table-row><table:table-cell><text:p>" +
                                        nested(kDeep, "<text:span>", "x", "</text:span>") +
                                        "</text:p></table:table-cell></table:table-row>"));
       },
       "failed: 文档转换失败: ods 文件的 content.xml 嵌套超过 256 层"},
      {"rows.ods",
       [&](const fs::path& p) {
         // Row groups with nothing inside: depth alone must trigger the failure.
         write_zip(p, spreadsheet_parts(nested(kDeep, "<table:table-row-group>", "", "</table:table-row-group>")));
       },
       "failed: 文档转换失败: ods 文件的 content.xml 嵌套超过 256 层"},
      {"lists.odp",
       [&](const fs::path& p) {
         // Each level adds two elements, a list and its item, so the depth grows twice as fast as
         // kDeep.
         write_zip(p, presentation_parts("<draw:frame><draw:text-box>" +
                                         nested(kDeep, "<text:list><text:list-item>", "<text:p>x</text:p>",
                                                "</text:list-item></text:list>") +
                                         "</draw:text-box></draw:frame>"));
       },
       "failed: 文档转换失败: odp 文件的 content.xml 嵌套超过 256 层"},
      {"groups.odp", [&](const fs::path& p) { write_zip(p, presentation_parts(nested(kDeep, "<draw:g>", "", "</draw:g>"))); },
       "failed: 文档转换失败: odp 文件的 content.xml 嵌套超过 256 层"},
      {"groups.pptx", [&](const fs::path& p) { write_zip(p, deck_parts(nested(kDeep, "<p:grpSp>", "", "</p:grpSp>"))); },
       "failed: 文档转换失败: pptx 文件的 ppt/slides/slide1.xml 嵌套超过 256 层"},
      // Groups within groups as deep as a real deck may go still convert.
      {"grouped.pptx",
       [&](const fs::path& p) {
         // 100 nested groups stay under the limit, and the text at the bottom must reach
         // grouped.md.
         write_zip(p, deck_parts(nested(100, "<p:grpSp>",
                                        "<p:sp><p:txBody><a:p><a:r><a:t>inner text</a:t></a:r></a:p></p:txBody></p:sp>",
                                        "</p:grpSp>")));
       },
       "note"},
      {"encrypted.pdf", [&](const fs::path& p) { write_file(p, kEncryptedPdf); }, "archived"},
      {"truncated.pdf", [&](const fs::path& p) { write_file(p, pdf_bytes.substr(0, 1500)); }, "archived"},
      {"empty.pdf", [&](const fs::path& p) { write_file(p, ""); }, "failed: 文档转换失败: 文件是空的"},
  };
  // All case files exist before the snapshot and the single tool run.
  std::vector<fs::path> files;
  for (const Case& c : cases) {
    files.push_back(sources / c.file);
    c.make(files.back());
  }
  // Created before the snapshot, so the scratch folder itself is part of the expected state and
  // only leftovers inside it would differ.
  const fs::path tmpdir = dir.path / "tmp";
  fs::create_directory(tmpdir);
  // Snapshot of the whole test folder except the output workspace, compared again after the run.
  const auto outside_before = files_under(dir.path, root);

  const std::vector<json::Value> events = run_tool(files, tmpdir);
  // One begin and one done event for the whole batch; a different count stops the test before the
  // payload is read.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["event"], "scrivlane://import-begin");
  ASSERT_EQ(events[1]["event"], "scrivlane://import-done");
  const json::Value& done = events[1]["payload"];
  const auto opened = strings_of(done["opened"]), archived = strings_of(done["archived"]), failed = strings_of(done["failed"]);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Failure entries start with the file name in corner brackets, which finds this case's reason
    // among all of them.
    const auto failure = std::find_if(failed.begin(), failed.end(), [&](const std::string& f) { return f.starts_with("「" + c.file + "」"); });
    if (c.outcome == "archived") {
      EXPECT_NE(std::find(archived.begin(), archived.end(), "attachments/" + c.file), archived.end());
    } else if (c.outcome == "note") {
      // A note is expected at the workspace root under the source's stem: "hostile.html" gives
      // root/hostile.md.
      const auto note = std::find(opened.begin(), opened.end(), (root / fs::path(c.file).stem()).string() + ".md");
      EXPECT_NE(note, opened.end()) << (failure != failed.end() ? *failure : "");
    } else {
      ASSERT_NE(failure, failed.end());
      // substr(8) drops "failed: ", which is eight characters, leaving the reason expected after
      // the full-width colon.
      EXPECT_TRUE(failure->starts_with("「" + c.file + "」：" + c.outcome.substr(8))) << *failure;
    }
  }
  // With each case matched above, the totals also rule out extra entries: every file ends in
  // exactly one list.
  EXPECT_EQ(opened.size() + archived.size() + failed.size(), cases.size());

  // Visible text and the https link must survive as Markdown, while none of the unsafe words below
  // may appear anywhere in the note.
  const std::string safe = read_file(root / "hostile.md");
  EXPECT_NE(safe.find("Visible heading"), std::string::npos) << safe;
  EXPECT_NE(safe.find("js link"), std::string::npos) << safe;
  EXPECT_NE(safe.find("[web link](https://example.org/)"), std::string::npos) << safe;
  EXPECT_NE(safe.find("clickable text"), std::string::npos) << safe;
  for (const char* unsafe : {"javascript", "JaVaScRiPt", "vbscript", "data:", "alert", "<script", "<iframe", "<object", "onclick"}) {
    EXPECT_EQ(safe.find(unsafe), std::string::npos) << unsafe << " in:\n" << safe;
  }
  EXPECT_NE(read_file(root / "grouped.md").find("inner text"), std::string::npos);
  // Entities a file defines are not expanded.
  EXPECT_LT(fs::file_size(root / "laughs.md"), 1024u);
  // No note written to the workspace root may be empty.
  for (const auto& entry : fs::directory_iterator(root)) {
    if (entry.is_regular_file()) {
      EXPECT_GT(entry.file_size(), 0u) << entry.path();
    }
  }
  // Outside the root nothing changed; the converters' input folders are gone again.
  EXPECT_EQ(files_under(dir.path, root), outside_before);
}

// Elements nested exactly as deep as the limit are read; one level more fails.
TEST_F(ImportTest, NestingIsReadUpToTheLimit) {
  // Depth counts from 0 at the slide's root element; its a:t lies 7 levels below that, besides the groups.
  const std::size_t deepest_groups = kMaxXmlDepth - 8;
  // Counting depth from 0 at p:sld, deepest_groups puts a:t at kMaxXmlDepth - 1; one more group
  // reaches kMaxXmlDepth, which must fail.
  for (const std::size_t groups : {deepest_groups, deepest_groups + 1}) {
    SCOPED_TRACE(groups);
    // The same path is rewritten on each pass, so the second deck replaces the first.
    const fs::path deck = sources / "deck.pptx";
    write_zip(deck, deck_parts(nested(groups, "<p:grpSp>", "<p:sp><p:txBody><a:p><a:r><a:t>deep</a:t></a:r></a:p></p:txBody></p:sp>",
                                      "</p:grpSp>")));
    // read_pptx is called in-process on the bytes, so the exact depth boundary is checked without
    // the tool.
    const auto markdown = read_pptx(read_file(deck));
    if (groups == deepest_groups) {
      ASSERT_TRUE(markdown) << markdown.error();
      EXPECT_NE(markdown->find("deep"), std::string::npos);
    } else {
      ASSERT_FALSE(markdown);
      EXPECT_EQ(markdown.error(), "pptx 文件的 ppt/slides/slide1.xml 嵌套超过 256 层，无法转换");
    }
  }
}

}  // namespace
}  // namespace scrivlane::imports
