#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace scrivlane::exporting {

// What the page sends: the preview's blocks exactly as shown (math typeset, workspace images as
// data URLs) and the style sheet that makes them look as they do there.
struct ExportInput {
  std::string stem;        // the file name's stem; also the title when no block has an h1
  std::string style_id;    // the preview style; "" for slides
  std::string page_css;
  std::string style_name;  // the style's display name, "" when it has none
  std::vector<std::string> blocks;
  bool deck = false;
  std::string date;        // "YYYY-MM-DD" at UTC+8
  std::string nonce;       // allows the built-in script, and only it, to run
};

struct Assembled {
  std::string html;
  std::vector<std::string> warnings;  // "图片未就位: {}" per workspace image the preview had not inlined
};

// The self-contained HTML file: a reading page or a slide deck.
Assembled assemble_export(const ExportInput& input);

// The stem of the exported file: the document's file name without its extension, or "document".
std::string export_stem(std::string_view path);

// Today at UTC+8 as "YYYY-MM-DD"; a clock before 1970 counts as 1970-01-01.
std::string today_string(std::int64_t unix_seconds);

// Blocks of a slide deck: a thematic break, h1 or h2 starts a new slide; breaks themselves vanish.
std::vector<std::string> cut_slides(const std::vector<std::string>& blocks);

}  // namespace scrivlane::exporting
