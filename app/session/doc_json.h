#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/session/sessions.h"

namespace scrivlane::session {

// JSON of the document records, written in one pass. Keys in the order the page expects.

// doc_open's reply, written from the session itself: {"path","text","blocks","cssDark","cssLight","more"}
// with the first `first_blocks` blocks of the page, each with its HTML. Code blocks are highlighted
// a stretch at a time, so neither the text nor the highlighted HTML is held a second time.
std::string snapshot_json(Session& session, std::size_t first_blocks = SIZE_MAX);

// doc_blocks's reply: the blocks-updated payload {"path","full":true,"blocks"} with every block on the
// page and its HTML, highlighted a stretch at a time.
std::string page_blocks_json(std::string_view path, Session& session);

// The same for a session whose rest is parsed meanwhile (`Session::rest`), in three steps. Under the
// sessions lock, the room its reply likely takes. Without the lock, the reply written into `stream` as the
// parse makes the blocks (page blocks after the first `front`), until every block is written or the
// stream is stopped. Under the lock again, once stopped: the document's next blocks held in the stream,
// a batch at a time (false once all are); then the reply, every block of the document as it is then,
// and once it is sent, the session takes the parse over (waiting for its end) and notes the blocks sent.
std::size_t streamed_reply_room(const Session& session, std::string_view path);
void write_parsed_blocks(BlocksStream& stream, std::string_view path, RestParse& rest, std::size_t front,
                         std::size_t room);
bool hold_more_blocks(BlocksStream& stream, Session& session);
std::string streamed_blocks_json(std::string_view path, BlocksStream& stream, const Session& session);
void streamed_blocks_sent(Session& session);

// The blocks-updated payload, `path` as the request spelled it: {"path","full","blocks"} with every block
// on the page, or, after an edit that re-parsed a window, {"path","full","blocks","splice"} with only the
// window's blocks and splice {"at","removed","from","bytes","lines"}: they replace `removed` blocks from
// page position `at`, and every other block starting at or after byte `from` moves by `bytes` and `lines`.
std::string blocks_updated_json(std::string_view path, bool full, const PageBlocks& blocks,
                                const std::optional<PageSplice>& splice);

// The doc_edit reply: {"full","dirty"}, dirty being the ids of the blocks that carry HTML.
std::string edit_result_json(bool full, const PageBlocks& blocks);

}  // namespace scrivlane::session
