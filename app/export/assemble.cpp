/*
 * Turns the preview's rendered blocks into one self-contained HTML file, either a reading page
 * with a contents column or a slide deck. assemble_export scans the blocks once for headings
 * (contents entries and title) and once for pictures the file cannot show. It then sizes the
 * output buffer and appends the head, the page or deck body and the closing script, in that order.
 * Every helper appends to the same string, so the order of calls is the order of the markup. The
 * nonce written into the security policy is the one put on the script tag, which is what lets that
 * script run.
 */
#include "app/export/assemble.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "app/export/export_assets.h"
#include "app/export/html_text.h"
#include "base/ascii.h"
#include "base/utc8_time.h"
#include "base/utf8.h"

namespace scrivlane::exporting {
namespace {

// One contents link: the heading's text and the index of the block it came from, which becomes the
// link target #b<index>.
struct TocEntry {
  std::string text;
  bool sub = false;  // an h3 under an h2
  std::size_t block = 0;
};

struct Outline {
  std::vector<TocEntry> entries;
  std::string title;  // the first non-empty h1 text
};

// There is one lookup per heading level and block, so each block adds at most one h2 entry and one
// h3 entry, with the h2 listed first whatever their order inside the block.
Outline outline_of(const std::vector<std::string>& blocks) {
  Outline outline;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const std::string& html = blocks[i];
    const std::string lower = ascii_lower(html);
    if (auto text = first_tag_text(html, lower, "h2")) outline.entries.push_back({std::move(*text), false, i});
    if (auto text = first_tag_text(html, lower, "h3")) outline.entries.push_back({std::move(*text), true, i});
    // Once a title is set, later h1s are ignored; a block whose h1 lookup yields nothing leaves
    // the search open for the following blocks.
    if (outline.title.empty()) {
      if (auto text = first_tag_text(html, lower, "h1")) outline.title = std::move(*text);
    }
  }
  return outline;
}

// Whitespace here is space plus tab through carriage return; an empty string counts as blank.
bool blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

std::string trim(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// Pictures the exported page cannot show, sorted, each once: workspace images the preview did not
// turn into data URLs, and any source other than a data URL or https (the page's policy allows
// only those two, so nothing else is fetched from a file that may be opened anywhere).
std::vector<std::string> missing_images(const std::vector<std::string>& blocks) {
  std::vector<std::string> found;
  for (const std::string& html : blocks) {
    // The search is case-sensitive and resumes four characters past each match; a tag with no
    // closing '>' runs to the end of the block.
    for (std::size_t at = html.find("<img"); at != std::string::npos; at = html.find("<img", at + 4)) {
      const std::size_t end = std::min(html.find('>', at), html.size());
      const std::string_view tag = std::string_view(html).substr(at, end - at);
      // Only a double-quoted src is read; a tag without one, or with an unterminated value, is
      // skipped.
      const std::size_t src = tag.find("src=\"");
      if (src == std::string_view::npos) continue;
      const std::size_t value_start = src + 5;
      const std::size_t value_end = tag.find('"', value_start);
      if (value_end == std::string_view::npos) continue;
      std::string_view value = tag.substr(value_start, value_end - value_start);
      if (value.starts_with("./")) value.remove_prefix(2);
      const std::string scheme = ascii_lower(value.substr(0, 6));
      if (!scheme.starts_with("data:") && scheme != "https:" && !value.empty()) found.emplace_back(value);
    }
  }
  // Sorting and then unique drops duplicates, so a picture used in several blocks gives a single
  // warning.
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  for (std::string& image : found) image = "图片未就位: " + image;
  return found;
}

std::string padded(std::size_t n) {
  char text[24];
  // Pads to at least two digits: 3 gives "03" and 120 gives "120"; the 24-byte buffer holds any
  // size_t.
  std::snprintf(text, sizeof text, "%02zu", n);
  return text;
}

// Nothing but pictures over https is reached outside the file, and nothing but the built-in script
// runs, whatever a block holds: a note's pictures from the web show as they do in the preview.
std::string security_policy(std::string_view nonce) {
  // The same nonce must appear on the script tag written by append_script, or the built-in script
  // is blocked.
  return "\n  <meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data: https:; font-src data:; "
         "style-src 'unsafe-inline'; script-src 'nonce-" +
         std::string(nonce) + "'; base-uri 'none'; form-action 'none'\">";
}

void append_head(std::string& out, const ExportInput& input, std::string_view title) {
  out += "<!doctype html>\n<html lang=\"zh-CN\" data-theme=\"light\">\n<head>\n  <meta charset=\"utf-8\">";
  out += security_policy(input.nonce);
  out += "\n  <meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n  <title>";
  out += title;
  out += "</title>";
  // A blank user style sheet is left out; when present, it comes before the built-in one, so
  // built-in rules of equal specificity win.
  if (!blank(input.page_css)) {
    out += "\n    <style>";
    out += escape_embedded(input.page_css);
    out += "</style>";
  }
  out += "\n  <style>";
  out += escape_embedded(input.deck ? kDeckCss : kPageCss);
  out += "</style>\n</head>\n";
}

void append_script(std::string& out, const ExportInput& input) {
  out += "<script nonce=\"" + input.nonce + "\">";
  out += escape_embedded(input.deck ? kDeckScript : kPageScript);
  out += "</script>\n</body>\n</html>\n";
}

void append_page(std::string& out, const ExportInput& input, const Outline& outline, std::string_view title) {
  // The badge is trimmed, falls back to a fixed default name when empty, and is escaped once here
  // because it is written twice, in the header and the footer.
  std::string badge = trim(input.style_name);
  if (badge.empty()) badge = "经典";
  badge = escape_html(badge);
  std::size_t characters = 0;
  for (const std::string& html : input.blocks) characters += characters_outside_tags(html);

  out += "<body class=\"pv\">\n<div class=\"doc-shell\">\n  ";
  out += "<header class=\"doc-head\"><h1 class=\"doc-title\">";
  out += title;
  // The count shown is half the total that characters_outside_tags reports over all blocks,
  // rounded down: 2001 gives 1000.
  out += "</h1>\n<div class=\"doc-meta\"><span class=\"doc-badge\">" + badge + "</span><span>导出于 " + input.date +
         "</span><span>· 约 " + std::to_string(characters / 2) + " 字</span><span>· 由 Scrivlane 导出</span></div></header>\n";
  out += "<div class=\"doc-layout\">\n";
  if (!outline.entries.empty()) {
    out += "<nav class=\"doc-toc\"><b>目录</b>";
    for (const TocEntry& entry : outline.entries) {
      out += "<a class=\"toc-item";
      if (entry.sub) out += " toc-sub";
      // The href names the wrapper id written below; kPageScript follows it to find the heading it
      // watches.
      out += "\" href=\"#b" + std::to_string(entry.block) + "\">" + escape_html(entry.text) + "</a>\n";
    }
    out += "</nav>";
  }
  out += "  <article class=\"";
  // A blank style id leaves the plain measure class; otherwise the escaped id is added as a
  // pv-<id> class.
  out += blank(input.style_id) ? std::string("measure") : "measure pv-" + escape_html(input.style_id);
  out += "\">\n";
  for (std::size_t i = 0; i < input.blocks.size(); ++i) {
    out += "<div id=\"b" + std::to_string(i) + "\" class=\"blk\">";
    // Blocks are inserted as given, because they are already the preview's HTML.
    out += input.blocks[i];
    out += "</div>\n";
  }
  out += "</article>\n  </div>\n  ";
  out += "<footer class=\"doc-foot\">由 Scrivlane 导出 · 自包含 HTML · 沿用预览风格「" + badge + "」</footer>\n";
  out += "</div>\n";
}

void append_deck(std::string& out, const ExportInput& input, std::string_view title) {
  const std::vector<std::string> slides = cut_slides(input.blocks);
  // Numbers count from one and are padded: with 3 slides, the third reads №03 / 03.
  const std::string total = padded(slides.size());
  out += "<body>\n<div class=\"deck\">\n";
  for (std::size_t k = 1; k <= slides.size(); ++k) {
    const std::string number = padded(k);
    // Only the first slide is the cover; the ids s1, s2 and so on match the #s<n> that kDeckScript
    // writes into the address.
    out += k == 1 ? "<section class=\"slide cover\" id=\"s" : "<section class=\"slide\" id=\"s";
    out += std::to_string(k) + "\">\n<header class=\"sl-top\"><span>";
    out += title;
    out += "</span><span>№" + number + " / " + total + "</span><span>" + input.date + "</span></header>\n";
    out += "<div class=\"sl-body\">";
    out += slides[k - 1];
    out += "</div>\n<footer class=\"sl-bot\"><span>SCRIV LANE</span><span>№" + number + " / " + total +
           "</span></footer>\n</section>\n";
  }
  out += "</div>\n";
}

}  // namespace

// Example: blocks [p, h2, p, hr, p] give three slides: the first p alone, the h2 joined to the
// next p by a newline, and the last p. A leading or trailing hr adds nothing, and several hrs in a
// row count as one.
std::vector<std::string> cut_slides(const std::vector<std::string>& blocks) {
  std::vector<std::string> slides;
  bool pending_break = false;
  for (const std::string& html : blocks) {
    std::string_view t = html;
    while (!t.empty() && (t.front() == ' ' || (t.front() >= '\t' && t.front() <= '\r'))) t.remove_prefix(1);
    // Leading whitespace is skipped only for these tests; the block itself is kept unchanged.
    if (t.starts_with("<hr")) {
      pending_break = true;
      continue;
    }
    // The first kept block always opens a slide, so nothing is ever appended to an empty list.
    if (slides.empty() || pending_break || t.starts_with("<h1") || t.starts_with("<h2")) {
      slides.push_back(html);
    } else {
      slides.back() += '\n';
      slides.back() += html;
    }
    pending_break = false;
  }
  return slides;
}

std::string export_stem(std::string_view path) {
  const std::filesystem::path name = std::filesystem::path(path).filename();
  const std::string file = name.native();
  // A path such as "/notes/" has an empty file name and falls back to document.
  if (file.empty() || file == "." || file == "..") return "document";
  const std::size_t dot = file.rfind('.');
  // Only the last extension goes: a.tar.gz gives a.tar, while .bashrc, whose only dot comes first,
  // is kept whole.
  std::string stem = dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
  // A stem that is not valid UTF-8 also falls back to document.
  if (stem.empty() || !is_valid_utf8(stem)) return "document";
  return stem;
}

std::string today_string(std::int64_t unix_seconds) {
  const Utc8Time day = utc8_time(unix_seconds);
  char text[32];
  // Month and day are zero-padded, so month 3 and day 7 appear as 03 and 07.
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", day.year, day.month, day.day);
  return text;
}

Assembled assemble_export(const ExportInput& input) {
  const Outline outline = outline_of(input.blocks);
  // The title is escaped once here and reused in the head, the page header and every slide header.
  const std::string title = escape_html(outline.title.empty() ? input.stem : outline.title);
  Assembled result;
  // Warnings come from the blocks alone, for pages and decks alike.
  result.warnings = missing_images(input.blocks);
  // The estimate is the user CSS plus a fixed 16384 bytes, plus 48 per block, then an eighth more:
  // 2000 bytes of CSS and two 1000-byte blocks give 20480, so 23040 is reserved.
  std::size_t size = input.page_css.size() + 16384;
  for (const std::string& html : input.blocks) size += html.size() + 48;
  result.html.reserve(size + size / 8);
  append_head(result.html, input, title);
  if (input.deck) {
    append_deck(result.html, input, title);
  } else {
    append_page(result.html, input, outline, title);
  }
  append_script(result.html, input);
  return result;
}

}  // namespace scrivlane::exporting
