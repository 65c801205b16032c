#pragma once

#include <memory>

#include "app/clip/clip_state.h"
#include "app/command/command_table.h"

namespace scrivlane::clip {

// link_clip_probe {url}: loads a public page in a hidden probe window and answers the extracted
// article as JSON text (a string), or the page's error report.
void register_clip_commands(CommandTable& table, std::shared_ptr<ClipState> state);

}  // namespace scrivlane::clip
