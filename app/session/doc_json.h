#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/session/sessions.h"

namespace scrivlane::session {

// JSON of the document records, written in one pass. Keys in the order the page expects.

// {"path","text","blocks","cssDark","cssLight","more"}
std::string snapshot_json(const DocSnapshot& snapshot);

// The blocks-updated payload, `path` as the request spelled it: {"path","full","blocks"} with every block
// on the page, or, after an edit that re-parsed a window, {"path","full","blocks","splice"} with only the
// window's blocks and splice {"at","removed","from","bytes","lines"}: they replace `removed` blocks from
// page position `at`, and every other block starting at or after byte `from` moves by `bytes` and `lines`.
std::string blocks_updated_json(std::string_view path, bool full, const PageBlocks& blocks,
                                const std::optional<PageSplice>& splice);

// The doc_edit reply: {"full","dirty"}, dirty being the ids of the blocks that carry HTML.
std::string edit_result_json(bool full, const PageBlocks& blocks);

}  // namespace scrivlane::session
