#include "app/session/doc_json.h"

#include <algorithm>
#include <charconv>

#include "base/json_writer.h"

namespace scrivlane::session {
namespace {

// The block list is the bulk of every edit's event, so the fixed part of each record is written
// straight into room made for it (at most 119 bytes: four 20-digit numbers and the keys).
void append_blocks(std::string& out, std::span<const BlockView> blocks) {
  constexpr std::size_t kRecordRoom = 128;
  out += '[';
  for (const BlockView& b : blocks) {
    const std::size_t at = out.size();
    out.resize(at + kRecordRoom);
    char* p = out.data() + at;
    char* const end = p + kRecordRoom;
    const auto put = [&](std::string_view literal) { p = std::copy(literal.begin(), literal.end(), p); };
    const auto number = [&](std::uint64_t n) { p = std::to_chars(p, end, n).ptr; };
    if (&b != blocks.data()) put(",");
    put("{\"id\":");
    number(b.id);
    put(",\"start\":");
    number(b.start);
    put(",\"end\":");
    number(b.end);
    put(",\"line\":");
    number(b.line);
    put(",\"html\":");
    out.resize(static_cast<std::size_t>(p - out.data()));
    if (b.html) json::append_quoted(out, *b.html);
    else out += "null";
    out += '}';
  }
  out += ']';
}

// Room for the fixed part of each block record, so the output is allocated about once.
std::size_t estimated_size(std::span<const BlockView> blocks) {
  std::size_t size = 64 + blocks.size() * 72;
  for (const BlockView& b : blocks) size += b.html ? b.html->size() + b.html->size() / 8 : 0;
  return size;
}

}  // namespace

std::string snapshot_json(const DocSnapshot& s) {
  std::string out;
  out.reserve(estimated_size(s.blocks) + s.text.size() + s.text.size() / 8 + s.css_dark.size() + s.css_light.size());
  json::Writer w(out);
  w.begin_object().key("path").string(s.path).key("text").string(s.text);
  w.key("blocks").in_place([&](std::string& o) { append_blocks(o, s.blocks); });
  w.key("cssDark").string(s.css_dark).key("cssLight").string(s.css_light).end_object();
  return out;
}

std::string blocks_updated_json(std::string_view path, bool full, std::span<const BlockView> blocks) {
  std::string out;
  out.reserve(estimated_size(blocks) + path.size());
  json::Writer w(out);
  w.begin_object().key("path").string(path).key("full").boolean(full);
  w.key("blocks").in_place([&](std::string& o) { append_blocks(o, blocks); }).end_object();
  return out;
}

std::string edit_result_json(bool full, std::span<const BlockView> blocks) {
  std::string out;
  json::Writer w(out);
  w.begin_object().key("full").boolean(full).key("dirty").begin_array();
  for (const BlockView& b : blocks) {
    if (b.html) w.number(b.id);
  }
  w.end_array().end_object();
  return out;
}

}  // namespace scrivlane::session
