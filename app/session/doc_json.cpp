#include "app/session/doc_json.h"

#include <algorithm>
#include <charconv>

#include "base/json_writer.h"

namespace scrivlane::session {
namespace {

// The block list is the bulk of every edit's event, so the fixed part of each record is written
// straight into room made for it (at most 119 bytes: four 20-digit numbers and the keys). `Block`
// is an md::Block or a BlockView: both name id, start, end and line alike.
template <class Block>
void append_block(std::string& out, bool first, const Block& block, const std::string* html) {
  constexpr std::size_t kRecordRoom = 128;
  const std::size_t at = out.size();
  out.resize(at + kRecordRoom);
  char* p = out.data() + at;
  char* const end = p + kRecordRoom;
  const auto put = [&](std::string_view literal) { p = std::copy(literal.begin(), literal.end(), p); };
  const auto number = [&](std::uint64_t n) { p = std::to_chars(p, end, n).ptr; };
  if (!first) put(",");
  put("{\"id\":");
  number(block.id);
  put(",\"start\":");
  number(block.start);
  put(",\"end\":");
  number(block.end);
  put(",\"line\":");
  number(block.line);
  put(",\"html\":");
  out.resize(static_cast<std::size_t>(p - out.data()));
  if (html != nullptr) json::append_quoted(out, *html);
  else out += "null";
  out += '}';
}

// The page's blocks [from, to), read where the session keeps them.
void append_blocks(std::string& out, const PageBlocks& blocks, std::size_t from, std::size_t to) {
  out += '[';
  const std::span<const std::size_t> carrying = blocks.carrying_html();
  auto next_html = std::lower_bound(carrying.begin(), carrying.end(), from);
  for (std::size_t i = from; i < to; ++i) {
    const bool has_html = next_html != carrying.end() && *next_html == i;
    append_block(out, i == from, blocks.block(i), has_html ? &blocks.html(i) : nullptr);
    next_html += has_html;
  }
  out += ']';
}

void append_blocks(std::string& out, std::span<const BlockView> blocks) {
  out += '[';
  for (const BlockView& b : blocks) append_block(out, &b == blocks.data(), b, b.html ? &*b.html : nullptr);
  out += ']';
}

// Room for the fixed part of each block record and the HTML, so the output is allocated about once.
std::size_t estimated_size(std::size_t blocks, std::size_t html_bytes) {
  return 64 + blocks * 72 + html_bytes + html_bytes / 8;
}

}  // namespace

std::string snapshot_json(const DocSnapshot& s) {
  std::string out;
  std::size_t html_bytes = 0;
  for (const BlockView& b : s.blocks) html_bytes += b.html ? b.html->size() : 0;
  out.reserve(estimated_size(s.blocks.size(), html_bytes) + s.text.size() + s.text.size() / 8 + s.css_dark.size() +
              s.css_light.size());
  json::Writer w(out);
  w.begin_object().key("path").string(s.path).key("text").string(s.text);
  w.key("blocks").in_place([&](std::string& o) { append_blocks(o, std::span<const BlockView>(s.blocks)); });
  w.key("cssDark").string(s.css_dark).key("cssLight").string(s.css_light).key("more").boolean(s.more).end_object();
  return out;
}

std::string blocks_updated_json(std::string_view path, bool full, const PageBlocks& blocks,
                                const std::optional<PageSplice>& splice) {
  std::size_t html_bytes = 0;
  for (const std::size_t i : blocks.carrying_html()) html_bytes += blocks.html(i).size();
  const std::size_t from = splice ? splice->at : 0;
  const std::size_t to = splice ? splice->at + splice->inserted : blocks.size();
  std::string out;
  out.reserve(estimated_size(to - from, html_bytes) + path.size());
  json::Writer w(out);
  w.begin_object().key("path").string(path).key("full").boolean(full);
  w.key("blocks").in_place([&](std::string& o) { append_blocks(o, blocks, from, to); });
  if (splice) {
    w.key("splice").begin_object().key("at").number(splice->at).key("removed").number(splice->removed);
    w.key("from").number(splice->moved_from).key("bytes").raw(std::to_string(splice->bytes));
    w.key("lines").raw(std::to_string(splice->lines)).end_object();
  }
  w.end_object();
  return out;
}

std::string edit_result_json(bool full, const PageBlocks& blocks) {
  std::string out;
  json::Writer w(out);
  w.begin_object().key("full").boolean(full).key("dirty").begin_array();
  for (const std::size_t i : blocks.carrying_html()) w.number(blocks.block(i).id);
  w.end_array().end_object();
  return out;
}

}  // namespace scrivlane::session
