#pragma once

#include <span>
#include <string>
#include <string_view>

#include "app/session/sessions.h"

namespace scrivlane::session {

// JSON of the document records, written in one pass. Keys in the order the page expects.

// {"path","text","blocks","cssDark","cssLight"}
std::string snapshot_json(const DocSnapshot& snapshot);

// The blocks-updated payload: {"path","full","blocks"}; `path` as the request spelled it.
std::string blocks_updated_json(std::string_view path, bool full, const PageBlocks& blocks);

// The doc_edit reply: {"full","dirty"}, dirty being the ids of the blocks that carry HTML.
std::string edit_result_json(bool full, const PageBlocks& blocks);

}  // namespace scrivlane::session
