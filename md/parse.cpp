#include "md/parse.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>
#include <dlfcn.h>
#include <malloc.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "md/figure.h"
#include "md/html_block.h"
#include "md/unicode_space.h"

// cmark-gfm switches its extensions' inline characters (~ for strikethrough, : and w for autolinks) on
// in a table of the whole process as each parse's inline pass begins, and off as it ends: a parse ending
// on one thread switched them off under another still reading, which then missed strikethrough and
// autolinks at random. The library calls this by its exported name, so this definition stands in for
// its own: every parser here attaches the same extensions, so their characters are switched on once,
// by the library's own function, and stay on.
extern "C" void cmark_manage_extensions_special_characters(cmark_parser* parser, int add) {
  using Manage = void (*)(cmark_parser*, int);
  static std::once_flag switched_on;
  if (add == 0) return;
  std::call_once(switched_on, [parser] {
    const auto library_manage = reinterpret_cast<Manage>(dlsym(RTLD_NEXT, "cmark_manage_extensions_special_characters"));
    if (library_manage == nullptr) {
      std::fputs("cmark-gfm's own inline character switch is missing\n", stderr);
      std::abort();
    }
    library_manage(parser, 1);
  });
}

namespace scrivlane::md {
namespace {

// Hard line breaks and footnotes; raw HTML stays omitted (no CMARK_OPT_UNSAFE), which also keeps
// javascript:, vbscript:, file: and non-image data: links from being emitted.
constexpr int kOptions = CMARK_OPT_HARDBREAKS | CMARK_OPT_FOOTNOTES;
constexpr std::array<const char*, 4> kExtensions = {"table", "strikethrough", "autolink", "tasklist"};

struct ParserDeleter {
  void operator()(cmark_parser* parser) const { cmark_parser_free(parser); }
};
struct NodeDeleter {
  void operator()(cmark_node* node) const { cmark_node_free(node); }
};

std::unique_ptr<cmark_parser, ParserDeleter> new_parser() {
  static std::once_flag registered;
  std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });
  std::unique_ptr<cmark_parser, ParserDeleter> parser(cmark_parser_new(kOptions));
  for (const char* name : kExtensions) {
    cmark_syntax_extension* extension = cmark_find_syntax_extension(name);
    if (extension == nullptr) throw std::logic_error(std::string("cmark-gfm extension missing: ") + name);
    cmark_parser_attach_syntax_extension(parser.get(), extension);
  }
  return parser;
}

// Line starts as the parser counts lines: after "\n", "\r\n" and a lone "\r".
std::vector<std::size_t> parser_line_starts(std::string_view text) {
  std::vector<std::size_t> starts;
  // Counted first: a large document's starts are tens of megabytes, better not grown by doubling.
  starts.reserve(1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n') +
                                              std::count(text.begin(), text.end(), '\r')));
  starts.push_back(0);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) {
      starts.push_back(i + 1);
    }
  }
  return starts;
}

std::string render_node(cmark_node* node, cmark_parser* parser) {
  char* html = cmark_render_html(node, kOptions, cmark_parser_get_syntax_extensions(parser));
  if (html == nullptr) throw std::logic_error("format_html 写入 String 不应失败");
  std::string result(html);
  cmark_get_default_mem_allocator()->free(html);
  return result;
}

// The line of `text` that starts at `start`, without its line break.
std::string_view line_at(std::string_view text, std::size_t start) {
  std::string_view line = text.substr(std::min(start, text.size()));
  return line.substr(0, line.find_first_of("\r\n"));
}

struct Fence {
  bool fenced = false;
  int length = 0;
  char fence_char = 0;
};

Fence fence_of(cmark_node* node) {
  Fence fence;
  int offset = 0;
  fence.fenced = cmark_node_get_fenced(node, &fence.length, &offset, &fence.fence_char) != 0;
  return fence;
}

bool is_fenced(cmark_node* node) { return fence_of(node).fenced; }

// The end of the line that holds `offset`, before its line break.
std::size_t line_content_end(std::string_view text, const std::vector<std::size_t>& starts, std::size_t offset) {
  const std::size_t line_start = *(std::upper_bound(starts.begin(), starts.end(), offset) - 1);
  return line_start + line_at(text, line_start).size();
}

// Whether the last line of a fenced block is a closing fence: up to three spaces, at least as many
// fence characters as the opening fence, then only spaces or tabs.
bool fence_closed(cmark_node* node, std::string_view last_line) {
  const Fence fence = fence_of(node);
  std::size_t i = 0;
  while (i < 3 && i < last_line.size() && last_line[i] == ' ') ++i;
  const std::size_t run_start = i;
  while (i < last_line.size() && last_line[i] == fence.fence_char) ++i;
  if (i - run_start < static_cast<std::size_t>(fence.length) || i == run_start) return false;
  return last_line.find_first_not_of(" \t", i) == std::string_view::npos;
}

// A block still open at the end of the input is reported to end on the input's last line, even a
// blank one. Cut such lines off, so that a block's range does not depend on where the parse stops.
std::string_view without_trailing_blank_lines(std::string_view range) {
  for (std::size_t newline = range.rfind('\n'); newline != std::string_view::npos && is_blank(range.substr(newline));
       newline = range.rfind('\n')) {
    range = range.substr(0, newline);
    if (range.ends_with('\r')) range.remove_suffix(1);
  }
  return range;
}

bool is_setext_underline(std::string_view line) {
  std::size_t i = 0;
  while (i < 3 && i < line.size() && line[i] == ' ') ++i;
  if (i == line.size() || (line[i] != '=' && line[i] != '-')) return false;
  const std::size_t run_end = line.find_first_not_of(line[i], i);
  return run_end == std::string_view::npos || line.find_first_not_of(" \t", run_end) == std::string_view::npos;
}

// Up to three spaces, one to six '#', then a space, a tab or the line's end.
bool is_atx_heading_line(std::string_view line) {
  const std::size_t first = line.find_first_not_of(' ');
  if (first == std::string_view::npos || first > 3 || line[first] != '#') return false;
  const std::size_t after = std::min(line.find_first_not_of('#', first), line.size());
  return after - first <= 6 && (after == line.size() || line[after] == ' ' || line[after] == '\t');
}

// The end of the first line from `first_line` on (1-based) that `ends_here` accepts.
template <class Pred>
std::optional<std::size_t> end_of_first_line(std::string_view text, const std::vector<std::size_t>& starts,
                                             std::size_t first_line, Pred ends_here) {
  for (std::size_t line = first_line; line <= starts.size(); ++line) {
    const std::string_view content = line_at(text, starts[line - 1]);
    if (ends_here(content)) return starts[line - 1] + content.size();
  }
  return std::nullopt;
}

// The parser reports some blocks as ending on the wrong line: a setext heading that the next line
// closes ends on that next line, and an HTML block closed by its end marker ends on the line before
// the marker. Their true ends follow from the source.
std::optional<std::size_t> corrected_end(cmark_node* node, std::string_view text, const std::vector<std::size_t>& starts,
                                         std::size_t first_line) {
  const std::string_view first = line_at(text, starts[first_line - 1]);
  switch (cmark_node_get_type(node)) {
    case CMARK_NODE_HEADING:
      if (is_atx_heading_line(first)) return std::nullopt;
      return end_of_first_line(text, starts, first_line + 1, is_setext_underline);
    case CMARK_NODE_HTML_BLOCK: {
      const int kind = html_block_end_marker_kind(first);
      if (kind == 0) return std::nullopt;
      return end_of_first_line(text, starts, first_line,
                               [kind](std::string_view line) { return html_block_ends_on(kind, line); });
    }
    default:
      return std::nullopt;
  }
}

TailRisk classify(cmark_node* node, std::string_view text, const std::vector<std::size_t>& starts) {
  switch (cmark_node_get_type(node)) {
    case CMARK_NODE_CODE_BLOCK: {
      if (!is_fenced(node)) return TailRisk::IndentedCode;
      const int first = cmark_node_get_start_line(node);
      const int last = cmark_node_get_end_line(node);
      if (last <= first || static_cast<std::size_t>(last) > starts.size()) return TailRisk::UnclosedFence;
      return fence_closed(node, line_at(text, starts[static_cast<std::size_t>(last) - 1])) ? TailRisk::None
                                                                                             : TailRisk::UnclosedFence;
    }
    case CMARK_NODE_LIST:
      return TailRisk::List;
    case CMARK_NODE_BLOCK_QUOTE:
      return TailRisk::BlockQuote;
    case CMARK_NODE_HTML_BLOCK: {
      const int first = cmark_node_get_start_line(node);
      return html_block_end_marker_kind(line_at(text, starts[static_cast<std::size_t>(first) - 1])) != 0
                 ? TailRisk::HtmlBlock
                 : TailRisk::None;
    }
    default:
      return TailRisk::None;
  }
}

// The HTML of a top-level node; a paragraph that is only a titled image becomes a figure.
std::string render_block(cmark_node* node, cmark_parser* parser, bool figures) {
  cmark_node* image = figures ? figure_image(node) : nullptr;
  return image != nullptr ? figure_html(render_node(image, parser), image) : render_node(node, parser);
}

// A large text's tree, many times the text, is freed in small pieces that the allocator keeps; what
// comes next (the block list, a reply of the blocks' HTML) would otherwise be put on top of them.
void give_back_freed_memory(std::size_t text_bytes) {
  constexpr std::size_t kLargeText = 1 << 20;
  if (text_bytes >= kLargeText) malloc_trim(0);
}

std::optional<CodeBlock> code_of(cmark_node* node) {
  if (cmark_node_get_type(node) != CMARK_NODE_CODE_BLOCK) return std::nullopt;
  const char* info = cmark_node_get_fence_info(node);
  const char* literal = cmark_node_get_literal(node);
  return CodeBlock{info != nullptr ? info : "", literal != nullptr ? literal : ""};
}

// Whether `node` may hold blocks, and so task items: inline nodes, most of a tree, are not walked.
bool holds_blocks(cmark_node* node) {
  switch (cmark_node_get_type(node)) {
    case CMARK_NODE_DOCUMENT:
    case CMARK_NODE_BLOCK_QUOTE:
    case CMARK_NODE_LIST:
    case CMARK_NODE_ITEM:
    case CMARK_NODE_FOOTNOTE_DEFINITION: return true;
    default: return false;
  }
}

// The library checks a task when its line holds "[x]" anywhere, so "- [ ] [x] a" came out checked;
// the box is the bracket pair right after the list marker, and only its own letter counts.
void set_task_boxes_from_source(cmark_node* document, std::string_view text, const std::vector<std::size_t>& starts) {
  cmark_syntax_extension* tasklist = cmark_find_syntax_extension("tasklist");
  std::vector<cmark_node*> containers{document};
  while (!containers.empty()) {
    cmark_node* parent = containers.back();
    containers.pop_back();
    for (cmark_node* node = cmark_node_first_child(parent); node != nullptr; node = cmark_node_next(node)) {
      if (holds_blocks(node)) containers.push_back(node);
      if (cmark_node_get_type(node) != CMARK_NODE_ITEM || cmark_node_get_syntax_extension(node) != tasklist) continue;
      const int line = cmark_node_get_start_line(node);
      if (line < 1 || static_cast<std::size_t>(line) > starts.size()) continue;
      std::size_t at = starts[static_cast<std::size_t>(line) - 1] + static_cast<std::size_t>(std::max(cmark_node_get_start_column(node), 1)) - 1;
      const auto skip = [&](auto in_set) {
        while (at < text.size() && in_set(text[at])) ++at;
      };
      skip([](char c) { return c >= '0' && c <= '9'; });
      if (at < text.size() && std::strchr("-*+.)", text[at]) != nullptr) ++at;
      skip([](char c) { return c == ' ' || c == '\t'; });
      if (at + 2 < text.size() && text[at] == '[' && text[at + 2] == ']') {
        cmark_gfm_extensions_set_tasklist_item_checked(node, text[at + 1] == 'x' || text[at + 1] == 'X');
      }
    }
  }
}

// A footnote definition renders alone as a list of one, numbered 1. The parser lists the definitions
// in the order it numbered their references (unreferenced ones are dropped), so the n-th one's list
// starts at n.
void number_footnote(std::string& html, std::size_t number) {
  constexpr std::string_view kList = "<ol>\n";
  const std::size_t at = html.find(kList);
  if (number > 1 && at != std::string::npos) html.replace(at, kList.size() - 1, "<ol start=\"" + std::to_string(number) + "\">");
}

// parse_blocks_each; with `let_go_each`, each top-level node is let go as soon as it is rendered.
bool parse_each(std::string_view text, bool figures, const std::function<void(std::size_t)>& count,
                const std::function<void(ParsedBlock&&)>& each, bool let_go_each) {
  if (is_blank(text)) {
    count(0);
    return true;
  }

  auto parser = new_parser();
  cmark_parser_feed(parser.get(), text.data(), text.size());
  std::unique_ptr<cmark_node, NodeDeleter> document(cmark_parser_finish(parser.get()));
  const std::vector<std::size_t> starts = parser_line_starts(text);
  set_task_boxes_from_source(document.get(), text, starts);

  // Every node's position is checked before the first block goes out: a parse without a result hands
  // out none.
  std::size_t nodes = 0;
  for (cmark_node* node = cmark_node_first_child(document.get()); node != nullptr; node = cmark_node_next(node)) {
    const int start_line = cmark_node_get_start_line(node);
    if (start_line == 0 && cmark_node_get_start_column(node) == 0) return false;
    if (start_line < 1 || static_cast<std::size_t>(start_line) > starts.size() || cmark_node_get_end_line(node) < 0) {
      return false;
    }
    ++nodes;
  }
  count(nodes);

  std::size_t footnotes = 0;
  for (cmark_node* node = cmark_node_first_child(document.get()), *next = nullptr; node != nullptr; node = next) {
    next = cmark_node_next(node);
    const int start_line = cmark_node_get_start_line(node);
    const int start_column = cmark_node_get_start_column(node);
    const int end_line = cmark_node_get_end_line(node);
    const int end_column = cmark_node_get_end_column(node);

    const std::size_t line_start = starts[static_cast<std::size_t>(start_line) - 1];
    const bool indented_code = cmark_node_get_type(node) == CMARK_NODE_CODE_BLOCK && !is_fenced(node);
    ParsedBlock block;
    block.start = indented_code ? line_start : line_start + static_cast<std::size_t>(std::max(start_column, 1)) - 1;
    const std::size_t base = end_line >= 1 && static_cast<std::size_t>(end_line) <= starts.size()
                                 ? starts[static_cast<std::size_t>(end_line) - 1]
                                 : text.size();
    block.end = std::min(base + static_cast<std::size_t>(std::max(end_column, 0)), text.size());
    if (const auto end = corrected_end(node, text, starts, static_cast<std::size_t>(start_line))) block.end = *end;
    block.start = std::min(block.start, text.size());
    block.end = std::max(block.end, block.start);
    block.end = block.start + without_trailing_blank_lines(text.substr(block.start, block.end - block.start)).size();
    // Top-level blocks own whole lines; the parser's end column can stop short of the line's end
    // (an ATX heading's closing hashes, trailing spaces) or even before the block's start (an empty heading).
    block.end = line_content_end(text, starts, block.end > block.start ? block.end - 1 : block.start);
    block.html = render_block(node, parser.get(), figures);
    block.code = code_of(node);
    block.risk = classify(node, text, starts);
    block.footnote = cmark_node_get_type(node) == CMARK_NODE_FOOTNOTE_DEFINITION;
    if (block.footnote) number_footnote(block.html, ++footnotes);
    // Nothing rendered later reads a node, but footnote definitions (they come last) are read by the
    // references in the ones after them.
    if (let_go_each && !block.footnote) cmark_node_free(node);
    each(std::move(block));
  }
  document.reset();
  give_back_freed_memory(text.size());
  return true;
}

}  // namespace

// Handed out over seconds beside other work, the blocks' HTML reuses the tree's memory as the tree goes.
// A whole parse lets the tree go in one piece at the end instead: its memory is then reused whole, not
// left with the blocks' HTML scattered over its pages.
bool parse_blocks_each(std::string_view text, bool figures, const std::function<void(std::size_t)>& count,
                       const std::function<void(ParsedBlock&&)>& each) {
  return parse_each(text, figures, count, each, true);
}

std::optional<std::vector<ParsedBlock>> parse_blocks(std::string_view text, bool figures) {
  std::vector<ParsedBlock> blocks;
  const bool parsed = parse_each(
      text, figures, [&](std::size_t count) { blocks.reserve(count); },
      [&](ParsedBlock&& block) { blocks.push_back(std::move(block)); }, false);
  if (!parsed) return std::nullopt;
  return blocks;
}

}  // namespace scrivlane::md
