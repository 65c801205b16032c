/*
 * Converts an OpenDocument text file's content.xml into an HTML string. Converter first records
 * styles, from styles.xml and then from the content's automatic styles. It keeps bold, italic and
 * parent per style name, plus numbered flags per list style and level. body() must come after,
 * since block and inline rendering look styles up through their parent chains. The walk emits
 * block tags for paragraphs, headings, lists and tables, inline tags for spans, links, notes and
 * frames, and embeds pictures as base64 data URIs. Passing the depth limit sets a sticky flag that
 * makes odt_as_html fail.
 */
#include "app/import/odt_html.h"

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include <pugixml.hpp>

#include "app/import/ooxml_package.h"
#include "app/import/zip_package.h"
#include "app/vault/images.h"

namespace scrivlane::imports {
namespace {

constexpr std::string_view kKind = "odt";
// The part's parse already refuses elements deeper than this, so all of it is converted; the walk
// checks again because it recurses, and fails the file rather than leave anything out.
constexpr int kMaxDepth = static_cast<int>(kMaxXmlDepth);
// Upper bound on any count read by count_attribute, such as repeated spaces or repeated cells.
constexpr std::size_t kMaxRepeat = 1000;

// An unset bold or italic means the style says nothing, so the value is looked for further up its
// parent chain.
struct Style {
  std::string parent;
  std::optional<bool> bold, italic;
};

// The wrapper open around a run of consecutive paragraphs; Paragraph means no wrapper is open.
enum class Block { Paragraph, Quote, Code };

// Escapes &, < and > everywhere, and the double quote only inside attribute values: a<b&"c"
// becomes a&lt;b&amp;"c" in text.
void escape_into(std::string& out, std::string_view text, bool attribute = false) {
  for (const char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (attribute && c == '"') out += "&quot;";
    else out += c;
  }
}

// Matches on the local name and ignores any prefix. The first match wins, and a missing attribute
// gives an empty view.
std::string_view attribute(const pugi::xml_node& node, std::string_view local) {
  for (pugi::xml_attribute a : node.attributes()) {
    const std::string_view name = a.name();
    const std::size_t colon = name.find(':');
    if ((colon == std::string_view::npos ? name : name.substr(colon + 1)) == local) return a.value();
  }
  return {};
}

// Accepts plain decimal digits only. Any other character, as in "-3" or "2x", gives 1, and empty
// or "0" also gives 1. The value is capped at kMaxRepeat at each digit, so "99999999999" gives
// 1000 without overflowing.
std::size_t count_attribute(const pugi::xml_node& node, std::string_view local) {
  const std::string_view text = attribute(node, local);
  std::size_t n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 1;
    n = std::min(kMaxRepeat, n * 10 + static_cast<std::size_t>(c - '0'));
  }
  return std::max<std::size_t>(n, 1);
}

class Converter {
 public:
  // Keeps a reference to the package for reading embedded pictures, so the package must outlive
  // the converter.
  explicit Converter(ZipPackage& package) : package_(package) {}

  // Container elements are walked recursively. A style met again under the same name reuses its
  // entry: parent is replaced, while bold and italic change only where the new definition states
  // them.
  void read_styles(const pugi::xml_node& root) {
    for (pugi::xml_node node : root.children()) {
      const std::string_view name = local_name(node);
      if (name == "styles" || name == "automatic-styles") {
        read_styles(node);
      } else if (name == "style") {
        Style& style = styles_[std::string(attribute(node, "name"))];
        style.parent = attribute(node, "parent-style-name");
        const pugi::xml_node text = child_named(node, "text-properties");
        const std::string_view weight = attribute(text, "font-weight");
        // Weights compare as strings. "bold" and three-digit values from "600" up, such as "700",
        // count as bold; "normal" or "400" set bold explicitly to false.
        if (!weight.empty()) style.bold = weight == "bold" || (weight >= "600" && weight <= "999");
        const std::string_view slant = attribute(text, "font-style");
        if (!slant.empty()) style.italic = slant == "italic" || slant == "oblique";
      } else if (name == "list-style") {
        std::vector<bool>& levels = numbered_[std::string(attribute(node, "name"))];
        for (pugi::xml_node level : node.children()) {
          if (level.type() != pugi::node_element) continue;
          // List levels are 1-based. A missing or malformed level counts as 1, and levels above 10
          // fold into 10. The vector grows to the highest level seen, and levels never seen stay
          // false (bulleted).
          const std::size_t at = std::min<std::size_t>(count_attribute(level, "level"), 10);
          if (levels.size() < at) levels.resize(at);
          levels[at - 1] = local_name(level) == "list-level-style-number";
        }
      }
    }
  }

  // Starts at depth 0, outside any list and with no list style.
  void body(const pugi::xml_node& text) { blocks(text, 0, 0, {}); }

  std::string take() { return std::move(out_); }
  bool cut_short() const { return cut_short_; }

 private:
  // Once the limit is passed the flag stays set, so every later check returns true and the walk
  // unwinds without descending further.
  bool too_deep(int depth) {
    if (depth > kMaxDepth) cut_short_ = true;
    return cut_short_;
  }

  // Walks a style and the styles it is based on (a bounded chain: a loop in a file ends too).
  template <typename Visit>
  bool any_in_chain(std::string_view name, Visit visit) const {
    // Visits the given name first, even if it is not a defined style, then follows parents. It
    // stops when a name is unknown or empty, or after 16 steps, and returns true as soon as visit
    // does.
    for (int step = 0; step < 16 && !name.empty(); ++step) {
      if (visit(name)) return true;
      const auto found = styles_.find(name);
      if (found == styles_.end()) return false;
      name = found->second.parent;
    }
    return false;
  }

  // Decided by style names anywhere up the chain, so an automatic style derived from the quotation
  // style still renders as a quote.
  Block block_kind(std::string_view style) const {
    Block kind = Block::Paragraph;
    any_in_chain(style, [&](std::string_view name) {
      if (name == "Quotations") kind = Block::Quote;
      if (name == "Preformatted_20_Text") kind = Block::Code;
      return kind != Block::Paragraph;
    });
    return kind;
  }

  // At each step of the chain, being the named style gives true; otherwise the style's explicit
  // value is taken. The nearest step with an answer wins, and with none the result is empty.
  // Example: an automatic style with no weight, whose parent is "Strong_20_Emphasis", gives true.
  std::optional<bool> property(std::string_view style, std::optional<bool> Style::*which, std::string_view named) const {
    std::optional<bool> value;
    any_in_chain(style, [&](std::string_view name) {
      if (name == named) value = true;
      const auto found = styles_.find(name);
      if (!value && found != styles_.end()) value = found->second.*which;
      return value.has_value();
    });
    return value;
  }

  // True when the list holds at least one heading and, down through nested lists, nothing but
  // headings. A paragraph or any other element makes it false, and so does passing the depth
  // limit.
  bool only_headings(const pugi::xml_node& list, int depth) {
    if (too_deep(depth)) return false;
    bool any = false;
    for (pugi::xml_node item : list.children()) {
      if (item.type() != pugi::node_element) continue;
      for (pugi::xml_node node : item.children()) {
        if (node.type() != pugi::node_element) continue;
        const std::string_view name = local_name(node);
        if (name == "h") any = true;
        else if (name != "list" || !only_headings(node, depth + 1)) return false;
      }
    }
    return any;
  }

  // Writes the closing tags of the open wrapper and resets it, so that a following wrapper never
  // nests inside it.
  void close(Block& open) {
    if (open == Block::Quote) out_ += "</blockquote>\n";
    if (open == Block::Code) out_ += "</code></pre>\n";
    open = Block::Paragraph;
  }

  // Renders the element children of parent in order. Consecutive quote or code paragraphs share
  // one wrapper, and any other element closes that wrapper first. An open wrapper is closed before
  // returning. Unrecognised block elements are dropped, and section and index containers are
  // flattened into the same flow.
  void blocks(const pugi::xml_node& parent, int depth, int list_level, std::string_view list_style) {
    if (too_deep(depth)) return;
    Block open = Block::Paragraph;
    // In list items and cells, paragraphs go in as lines, without a paragraph around them, so that
    // lists stay tight.
    const std::string_view container = local_name(parent);
    const bool in_item = container == "list-item" || container == "list-header" || container == "table-cell";
    bool after_line = false;
    for (pugi::xml_node node : parent.children()) {
      if (node.type() != pugi::node_element) continue;
      const std::string_view name = local_name(node);
      // Two plain paragraphs in one item become "first<br>second". Any other element in between
      // resets after_line, so no <br> is written after it.
      if (name == "p" && in_item && block_kind(attribute(node, "style-name")) == Block::Paragraph) {
        close(open);
        if (after_line) out_ += "<br>";
        inline_content(node, depth + 1, false);
        after_line = true;
        continue;
      }
      after_line = false;
      if (name == "p") {
        const Block kind = block_kind(attribute(node, "style-name"));
        if (kind != open) {
          close(open);
          if (kind == Block::Quote) out_ += "<blockquote>";
          if (kind == Block::Code) out_ += "<pre><code>";
          open = kind;
        } else if (kind == Block::Code) {
          out_ += '\n';
        }
        if (kind == Block::Code) {
          inline_content(node, depth + 1, true);
          continue;
        }
        out_ += "<p>";
        inline_content(node, depth + 1, false);
        out_ += "</p>\n";
        continue;
      }
      close(open);
      if (name == "h") {
        // outline-level is clamped to 1 through 6, and a missing level gives <h1>.
        const std::string level = std::to_string(std::clamp<std::size_t>(count_attribute(node, "outline-level"), 1, 6));
        out_ += "<h" + level + ">";
        inline_content(node, depth + 1, false);
        out_ += "</h" + level + ">\n";
      } else if (name == "list" && only_headings(node, depth)) {
        // Numbered chapters: headings that office suites keep in a list of their own.
        for (pugi::xml_node item : node.children()) blocks(item, depth + 1, list_level, list_style);
      } else if (name == "list") {
        const std::string_view style = attribute(node, "style-name");
        // A nested list with no style name of its own inherits the enclosing list's style. Its
        // level is one deeper, so that style's flag for the deeper level picks <ol> or <ul>.
        list(node, depth + 1, list_level + 1, style.empty() ? list_style : style);
      } else if (name == "table") {
        table(node, depth + 1);
      } else if (name == "section" || name == "index-body" || name == "index-title" || name == "table-of-content" ||
                 name == "illustration-index" || name == "table-index" || name == "alphabetical-index" ||
                 name == "user-index" || name == "object-index" || name == "bibliography") {
        blocks(node, depth + 1, list_level, list_style);
      }
    }
    close(open);
  }

  // level is 1-based and indexes the style's per-level flags. An unknown style, or a level past
  // the recorded ones, gives a bulleted list. Example: flags {true, false} make level 1 an <ol>
  // and levels 2 and 3 a <ul>.
  void list(const pugi::xml_node& node, int depth, int level, std::string_view style) {
    const auto found = numbered_.find(style);
    const bool numbered = found != numbered_.end() && static_cast<std::size_t>(level) <= found->second.size() &&
                          found->second[static_cast<std::size_t>(level) - 1];
    out_ += numbered ? "<ol>\n" : "<ul>\n";
    for (pugi::xml_node item : node.children()) {
      if (local_name(item) != "list-item" && local_name(item) != "list-header") continue;
      out_ += "<li>";
      blocks(item, depth + 1, level, style);
      out_ += "</li>\n";
    }
    out_ += numbered ? "</ol>\n" : "</ul>\n";
  }

  // Header rows are wrapped in one <thead> and their cells become <th>; header rows met inside a
  // header are not wrapped again. Row groups are flattened into the table.
  void rows(const pugi::xml_node& parent, int depth, bool header) {
    for (pugi::xml_node node : parent.children()) {
      const std::string_view name = local_name(node);
      if (name == "table-header-rows" && !header) {
        out_ += "<thead>\n";
        rows(node, depth + 1, true);
        out_ += "</thead>\n";
      } else if (name == "table-rows" || name == "table-row-group") {
        rows(node, depth + 1, header);
      } else if (name == "table-row") {
        row(node, depth + 1, header);
      }
    }
  }

  // Only table-cell elements are written; covered cells are skipped, as the spanning cell's
  // colspan and rowspan take their place. The repeat count is capped at kMaxRepeat.
  void row(const pugi::xml_node& node, int depth, bool header) {
    out_ += "<tr>";
    const std::string tag = header ? "th" : "td";
    for (pugi::xml_node cell : node.children()) {
      if (local_name(cell) != "table-cell") continue;
      const std::size_t columns = count_attribute(cell, "number-columns-spanned");
      const std::size_t span_rows = count_attribute(cell, "number-rows-spanned");
      for (std::size_t n = count_attribute(cell, "number-columns-repeated"); n > 0; --n) {
        out_ += "<" + tag;
        if (columns > 1) out_ += " colspan=\"" + std::to_string(columns) + "\"";
        if (span_rows > 1) out_ += " rowspan=\"" + std::to_string(span_rows) + "\"";
        out_ += ">";
        blocks(cell, depth + 1, 0, {});
        out_ += "</" + tag + ">";
        // Repeated cells are how a table's empty tail is written: their content is kept once.
        if (cell.first_child()) break;
      }
    }
    out_ += "</tr>\n";
  }

  // The table's own depth is checked here; rows and cells are checked further down through blocks.
  void table(const pugi::xml_node& node, int depth) {
    if (too_deep(depth)) return;
    out_ += "<table>\n";
    rows(node, depth, false);
    out_ += "</table>\n";
  }

  // Plain text is only escaped. In code, each run of spaces, tabs and line ends becomes one space,
  // so "a \n  b" gives "a b".
  void text(std::string_view value, bool code) {
    if (!code) return escape_into(out_, value);
    // OpenDocument collapses white space in text; spaces that count are written as <text:s>.
    std::string collapsed;
    for (const char c : value) {
      const bool space = c == ' ' || c == '\t' || c == '\r' || c == '\n';
      if (!space || collapsed.empty() || collapsed.back() != ' ') collapsed += space ? ' ' : c;
    }
    escape_into(out_, collapsed);
  }

  // A frame's picture, or the text of its text box (a captioned picture is a box holding the
  // picture's own frame and the caption).
  void frame(const pugi::xml_node& frame, int depth) {
    // The paragraphs of a text box are joined on one line with single spaces. A picture frame
    // inside them is handled through inline_content, so a caption follows its picture.
    if (const pugi::xml_node box = child_named(frame, "text-box")) {
      bool first = true;
      for (pugi::xml_node paragraph : box.children()) {
        if (local_name(paragraph) != "p" && local_name(paragraph) != "h") continue;
        if (!first) out_ += ' ';
        first = false;
        inline_content(paragraph, depth + 1, false);
      }
      return;
    }
    picture(frame);
  }

  // The alternative text is the frame's title, or else its description. The first image that has a
  // recognised kind, is stored inside the package (no "://") and fits within vault::kImageCap
  // bytes is embedded. Images that fail any of these checks are passed over for the next one.
  void picture(const pugi::xml_node& frame) {
    std::string alt = child_named(frame, "title").text().as_string();
    if (alt.empty()) alt = child_named(frame, "desc").text().as_string();
    for (pugi::xml_node image : frame.children()) {
      if (local_name(image) != "image") continue;
      const std::string href(attribute(image, "href"));
      const std::string_view kind = vault::image_kind(href);
      if (kind.empty() || href.find("://") != std::string::npos || !package_.has(href)) continue;
      auto bytes = package_.read(href);
      if (!bytes || bytes->size() > vault::kImageCap) continue;
      out_ += "<img src=\"data:" + std::string(vault::image_type(kind)) + ";base64," + vault::encode_base64(*bytes) + "\" alt=\"";
      escape_into(out_, alt, true);
      out_ += "\">";
      return;
    }
    // No picture the workspace can keep (a metafile, a linked file): its description stays.
    escape_into(out_, alt);
  }

  // Character data goes through text(). Elements not handled by name are walked for their text,
  // except annotations, tracked changes, change markers, bookmark references and notes inside
  // code, whose content is left out.
  void inline_content(const pugi::xml_node& parent, int depth, bool code) {
    if (too_deep(depth)) return;
    for (pugi::xml_node node : parent.children()) {
      if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
        text(node.value(), code);
        continue;
      }
      const std::string_view name = local_name(node);
      if (name == "s") {
        // A missing or malformed count gives one space, and at most kMaxRepeat are written.
        out_.append(std::min(count_attribute(node, "c"), kMaxRepeat), ' ');
      } else if (name == "tab") {
        out_ += code ? '\t' : ' ';
      } else if (name == "line-break") {
        out_ += code ? "\n" : "<br>";
      } else if (name == "span") {
        const std::string_view style = attribute(node, "style-name");
        // A monospace style turns the span into <code> and its contents into code text, so bold
        // and italic are not applied inside it. Inside code, no span adds tags.
        const bool mono = !code && any_in_chain(style, [](std::string_view n) { return n == "Source_20_Text" || n == "Source_Text"; });
        const bool bold = !code && !mono && property(style, &Style::bold, "Strong_20_Emphasis").value_or(false);
        const bool italic = !code && !mono && property(style, &Style::italic, "Emphasis").value_or(false);
        // Tags open in the order code, strong, em and close in reverse order, which keeps the
        // nesting valid.
        out_ += mono ? "<code>" : "";
        out_ += bold ? "<strong>" : "";
        out_ += italic ? "<em>" : "";
        inline_content(node, depth + 1, code || mono);
        out_ += italic ? "</em>" : "";
        out_ += bold ? "</strong>" : "";
        out_ += mono ? "</code>" : "";
      } else if (name == "a" && !code) {
        out_ += "<a href=\"";
        // The link target is escaped as an attribute value. A link inside code keeps only its
        // text, through the generic walk below.
        escape_into(out_, attribute(node, "href"), true);
        out_ += "\">";
        inline_content(node, depth + 1, code);
        out_ += "</a>";
      } else if (name == "note" && !code) {
        // The note's paragraphs on one line: a footnote holds text, and pandoc makes it one.
        out_ += "<span class=\"scrivlane-note\">";
        // Only the paragraphs and headings of the note body are written, separated by single
        // spaces; the note's citation mark is not written.
        const pugi::xml_node note_body = child_named(node, "note-body");
        bool first = true;
        for (pugi::xml_node paragraph : note_body.children()) {
          if (local_name(paragraph) != "p" && local_name(paragraph) != "h") continue;
          if (!first) out_ += ' ';
          first = false;
          inline_content(paragraph, depth + 1, false);
        }
        out_ += "</span>";
      } else if (name == "frame" && !code) {
        frame(node, depth + 1);
      } else if (name != "note" && name != "annotation" && name != "annotation-end" && name != "tracked-changes" &&
                 name != "change-start" && name != "change-end" && name != "bookmark-ref") {
        inline_content(node, depth + 1, code);
      }
    }
  }

  // Borrowed from odt_as_html and read only when a frame holds a picture.
  ZipPackage& package_;
  // Maps a style name to its recorded properties. std::less<> lets lookups use a string_view
  // without building a string.
  std::map<std::string, Style, std::less<>> styles_;
  // Maps a list style name to one flag per level, at index level - 1, true where that level is
  // numbered.
  std::map<std::string, std::vector<bool>, std::less<>> numbered_;
  std::string out_;
  // Set when the depth limit is passed, and never cleared afterwards.
  bool cut_short_ = false;
};

}  // namespace

// content.xml must parse or the call fails. styles.xml is optional and is skipped if it fails to
// parse. It is read before the content's styles, so a same-named automatic style there updates the
// entry. A walk cut short by depth fails the whole file, so no partial HTML is returned.
Result<std::string, std::string> odt_as_html(std::string_view bytes) {
  auto package = ZipPackage::open(bytes, kKind);
  if (!package) return Err{std::move(package).error()};
  auto content = parse_part(*package, "content.xml", kKind);
  if (!content) return Err{std::move(content).error()};
  Converter converter(*package);
  if (package->has("styles.xml")) {
    if (auto styles = parse_part(*package, "styles.xml", kKind)) converter.read_styles(child_named(**styles, "document-styles"));
  }
  const pugi::xml_node document = child_named(**content, "document-content");
  converter.read_styles(document);
  converter.body(child_named(child_named(document, "body"), "text"));
  if (converter.cut_short()) {
    return Err{std::string(kKind) + " 文件的 content.xml 嵌套超过 " + std::to_string(kMaxXmlDepth) + " 层，无法转换"};
  }
  return "<!DOCTYPE html><html><body>\n" + converter.take() + "</body></html>\n";
}

}  // namespace scrivlane::imports
