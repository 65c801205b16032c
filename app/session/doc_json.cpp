#include "app/session/doc_json.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <stdexcept>

#include "app/session/highlight.h"
#include "app/session/ordered_pieces.h"
#include "base/json_writer.h"
#include "base/utf8.h"

namespace scrivlane::session {
namespace {

// The block list is the bulk of every edit's event, so the fixed part of each record is written
// straight into room made for it (at most 119 bytes: four 20-digit numbers and the keys). Answers where
// the record's "html" value begins.
std::size_t append_record_head(std::string& out, bool first, const md::Block& block) {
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
  return out.size();
}

// A block's record; answers where its "html" value begins.
std::size_t append_block(std::string& out, bool first, const md::Block& block, const std::string* html) {
  const std::size_t at = append_record_head(out, first, block);
  if (html != nullptr) json::append_quoted(out, *html);
  else out += "null";
  out += '}';
  return at;
}

// The page's blocks [from, to) as a JSON array, read where the session keeps them.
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

// Highlighting turns code into spans many times its size (about 20 times, escaped, in real documents).
constexpr std::size_t kHighlightedPerCodeByte = 32;
// About what a block's record takes beside its HTML.
constexpr std::size_t kRecordBytes = 72;

// About how many bytes a block's HTML takes, its code highlighted.
std::size_t estimated_html_bytes(const md::Block& block) {
  return block.code ? block.code->literal.size() * kHighlightedPerCodeByte : block.html.size();
}

// Blocks are highlighted and written this much at a time, a piece per thread of the background pool, and so
// many pieces may be written ahead of the one appended: all of a large document's highlighted HTML held
// at once would come on top of the reply that it is copied into.
constexpr std::size_t kPieceBytes = 256 << 10;
constexpr std::size_t kPiecesAhead = 64;

// Page blocks (from `page`) in pieces, piece k holding [starts[k], starts[k + 1]), each with its HTML: the
// pieces are written on the worker pool once `ready` answers for them (the blocks they hold are final),
// code blocks by `highlight`, and appended in order; `sent` is told each piece appended.
void append_pieces(std::string& out, const std::vector<std::size_t>& starts,
                   const std::function<const md::Block*(std::size_t end)>& ready,
                   const std::function<std::string(const md::Block&)>& highlight,
                   const std::function<void(std::size_t from, std::size_t to)>& sent) {
  out += '[';
  write_pieces_in_order(
      starts.size() - 1, kPiecesAhead,
      [&](std::size_t piece, std::string& text) {
        const md::Block* page = ready(starts[piece + 1]);
        for (std::size_t i = starts[piece]; i < starts[piece + 1]; ++i) {
          const md::Block& block = page[i];
          if (!block.code) {
            append_block(text, i == 0, block, &block.html);
            continue;
          }
          const std::string highlighted = highlight(block);
          append_block(text, i == 0, block, &highlighted);
        }
      },
      [&](std::size_t piece, std::string& text) {
        out += text;
        sent(starts[piece], starts[piece + 1]);
      });
  out += ']';
}

// Page blocks [0, count) of `session`, each with its HTML, in pieces of about the same work; the page
// holds them from then on.
void append_rendered_blocks(std::string& out, Session& session, std::size_t front, std::size_t count) {
  const std::span<const md::Block> page = std::span<const md::Block>(session.doc.blocks).subspan(front);
  std::vector<std::size_t> starts{0};
  for (std::size_t i = 0, held = 0; i < count; ++i) {
    if (held >= kPieceBytes) {
      starts.push_back(i);
      held = 0;
    }
    held += kRecordBytes + estimated_html_bytes(page[i]);
  }
  starts.push_back(count);
  session.on_page.reserve(session.on_page.size() + count);
  append_pieces(
      out, starts, [&](std::size_t) { return page.data(); }, highlight_block,
      [&](std::size_t from, std::size_t to) { session.note_sent(front, from, to); });
}

// The room taken per byte of text for a reply guessed from its opening: room not written to costs no
// memory, while a reply that outgrows it is copied whole, with both copies held for a moment; but an
// allocation larger than memory fails.
constexpr std::size_t kLeastRoomPerByte = 8;
constexpr std::size_t kMostRoomPerByte = kHighlightedPerCodeByte;

// Blocks are written this many at a time while the parse is under way: their sizes are not known yet.
constexpr std::size_t kBlocksPerPiece = 256;
// A stopped stream's blocks are written this much at a time under the sessions lock: a batch is what an
// edit may wait for.
constexpr std::size_t kPiecesPerBatch = 32;

// Room for the fixed part of each block record and the HTML, so the output is allocated about once.
std::size_t estimated_size(std::size_t blocks, std::size_t html_bytes) {
  return 64 + blocks * kRecordBytes + html_bytes + html_bytes / 8;
}

// Room for page blocks [0, count) with their HTML; room not written to costs no memory, while a buffer
// that has to grow is copied whole.
std::size_t estimated_rendered_size(const Session& session, std::size_t front, std::size_t count) {
  std::size_t html_bytes = 0;
  for (const md::Block& block : std::span<const md::Block>(session.doc.blocks).subspan(front, count)) {
    html_bytes += estimated_html_bytes(block);
  }
  return estimated_size(count, html_bytes);
}

}  // namespace

std::string snapshot_json(Session& session, std::size_t first_blocks) {
  const std::size_t front = session.front_matter_blocks();
  const std::size_t page = session.doc.blocks.size() - front;
  const std::size_t count = std::min(first_blocks, page);
  const Rope& text = session.rope.rope();
  const std::size_t text_bytes = session.rest ? session.rest->text().size() : text.len_bytes();
  const std::string& dark = dark_css();
  const std::string& light = light_css();
  std::string out;
  out.reserve(estimated_rendered_size(session, front, count) + text_bytes + text_bytes / 8 +
              session.path.native().size() + dark.size() + light.size());
  json::Writer w(out);
  w.begin_object().key("path").string(lossy_utf8(session.path.native()));
  // Escaped chunk by chunk from the rope, which never cuts a character: the text is not copied first.
  w.key("text").in_place([&](std::string& o) {
    o += '"';
    if (session.rest) json::append_escaped(o, session.rest->text());
    else text.for_each_chunk([&](std::string_view chunk) { json::append_escaped(o, chunk); });
    o += '"';
  });
  w.key("blocks").in_place([&](std::string& o) { append_rendered_blocks(o, session, front, count); });
  w.key("cssDark").string(dark).key("cssLight").string(light).key("more").boolean(page > count).end_object();
  return out;
}

// The blocks-updated head of a doc_blocks reply, up to its block list.
void append_page_head(std::string& out, std::string_view path) {
  json::Writer(out).begin_object().key("path").string(path).key("full").boolean(true).key("blocks");
}

std::string page_blocks_json(std::string_view path, Session& session) {
  const std::size_t front = session.front_matter_blocks();
  const std::size_t count = session.doc.blocks.size() - front;
  std::string out;
  out.reserve(estimated_rendered_size(session, front, count) + path.size());
  append_page_head(out, path);
  append_rendered_blocks(out, session, front, count);
  out += '}';
  return out;
}

std::size_t streamed_reply_room(const Session& session, std::string_view path) {
  // About what the opening's blocks take per byte of their text, for the whole text.
  const std::size_t opening_bytes = session.doc.blocks.empty() ? 1 : std::max<std::size_t>(1, session.doc.blocks.back().end);
  const std::size_t opening_room = estimated_rendered_size(session, 0, session.doc.blocks.size());
  const std::size_t room_per_byte = std::clamp(opening_room / opening_bytes, kLeastRoomPerByte, kMostRoomPerByte);
  return room_per_byte * session.rest->text().size() + path.size();
}

void write_parsed_blocks(BlocksStream& stream, std::string_view path, RestParse& rest, std::size_t front,
                         std::size_t room) {
  std::string& out = stream.reply();
  out.reserve(room);
  append_page_head(out, path);
  out += '[';
  const std::size_t count = rest.wait_total() - front;
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < count; i += kBlocksPerPiece) starts.push_back(i);
  starts.push_back(count);
  const std::size_t pieces = starts.size() - 1;
  // Where each piece's blocks have their HTML, in the piece; a piece is skipped once the stream stops.
  std::vector<std::vector<BlocksStream::Html>> html(pieces);
  std::vector<char> skipped(pieces, 0);
  bool cut = false;
  write_pieces_in_order(
      pieces, kPiecesAhead,
      [&](std::size_t piece, std::string& text) {
        if (stream.stopping()) {
          skipped[piece] = 1;
          return;
        }
        const std::span<const md::Block> final = rest.wait_for(front + starts[piece + 1]);
        if (final.size() < front + starts[piece + 1]) throw std::runtime_error("文档解析失败");
        html[piece].reserve(starts[piece + 1] - starts[piece]);
        for (std::size_t i = starts[piece]; i < starts[piece + 1]; ++i) {
          const md::Block& block = final[front + i];
          const std::string highlighted = block.code ? rest.ahead()->take(block) : std::string();
          const std::size_t at = append_block(text, i == 0, block, block.code ? &highlighted : &block.html);
          html[piece].push_back(BlocksStream::Html{at, static_cast<std::uint32_t>(text.size() - 1 - at), false});
        }
      },
      [&](std::size_t piece, std::string& text) {
        // What was written stays a run from the first block: nothing after a skipped piece is kept.
        cut = cut || skipped[piece] != 0 || stream.stopping();
        if (cut) return;
        for (BlocksStream::Html& h : html[piece]) h.at += out.size();
        out += text;
        stream.wrote(html[piece]);
        html[piece] = {};
      });
  stream.end_writing();
}

bool hold_more_blocks(BlocksStream& stream, Session& session) {
  const std::size_t front = session.front_matter_blocks();
  const std::span<const md::Block> page = std::span<const md::Block>(session.doc.blocks).subspan(front);
  const std::size_t from = stream.held();
  if (from >= page.size()) return false;
  std::vector<std::size_t> starts{from};
  for (std::size_t i = from, held = 0; i < page.size() && starts.size() <= kPiecesPerBatch; ++i) {
    if (held >= kPieceBytes) {
      starts.push_back(i);
      held = 0;
    }
    held += estimated_html_bytes(page[i]);
  }
  if (starts.size() <= kPiecesPerBatch) starts.push_back(page.size());
  std::vector<std::vector<std::uint32_t>> sizes(starts.size() - 1);
  write_pieces_in_order(
      starts.size() - 1, kPiecesAhead,
      [&](std::size_t piece, std::string& text) {
        for (std::size_t i = starts[piece]; i < starts[piece + 1]; ++i) {
          const std::size_t before = text.size();
          json::append_quoted(text, page[i].code ? highlight_block(page[i]) : page[i].html);
          sizes[piece].push_back(static_cast<std::uint32_t>(text.size() - before));
        }
      },
      [&](std::size_t piece, std::string& text) { stream.add(text, sizes[piece]); });
  return true;
}

std::string streamed_blocks_json(std::string_view path, BlocksStream& stream, const Session& session) {
  std::string out;
  if (!stream.stopped()) {
    // Every block written from the parse, and the document unchanged since: the reply as written.
    out = std::move(stream.reply());
    out += "]}";
    return out;
  }
  const std::span<const md::Block> page =
      std::span<const md::Block>(session.doc.blocks).subspan(session.front_matter_blocks());
  std::size_t html_bytes = 0;
  for (std::size_t i = 0; i < page.size(); ++i) html_bytes += stream.html(i).size();
  out.reserve(estimated_size(page.size(), html_bytes) + path.size());
  append_page_head(out, path);
  out += '[';
  for (std::size_t i = 0; i < page.size(); ++i) {
    append_record_head(out, i == 0, page[i]);
    out += stream.html(i);
    out += '}';
  }
  out += "]}";
  return out;
}

void streamed_blocks_sent(Session& session) {
  session.blocks_stream.reset();
  session.finish_rest();
  const std::size_t front = session.front_matter_blocks();
  const std::size_t count = session.doc.blocks.size() - front;
  session.on_page.reserve(session.on_page.size() + count);
  session.note_sent(front, 0, count);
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
