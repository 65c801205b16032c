#include "app/session/doc_json.h"

#include "app/lib/json_writer.h"

namespace scrivlane::session {
namespace {

void write_blocks(json::Writer& w, std::span<const BlockView> blocks) {
  w.begin_array();
  for (const BlockView& b : blocks) {
    w.begin_object().key("id").number(b.id).key("start").number(b.start).key("end").number(b.end);
    w.key("line").number(b.line).key("html");
    if (b.html) w.string(*b.html);
    else w.null();
    w.end_object();
  }
  w.end_array();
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
  w.begin_object().key("path").string(s.path).key("text").string(s.text).key("blocks");
  write_blocks(w, s.blocks);
  w.key("cssDark").string(s.css_dark).key("cssLight").string(s.css_light).end_object();
  return out;
}

std::string blocks_updated_json(std::string_view path, bool full, std::span<const BlockView> blocks) {
  std::string out;
  out.reserve(estimated_size(blocks) + path.size());
  json::Writer w(out);
  w.begin_object().key("path").string(path).key("full").boolean(full).key("blocks");
  write_blocks(w, blocks);
  w.end_object();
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
