#pragma once

#include "app/command/command_table.h"
#include "app/session/sessions.h"

namespace scrivlane::session {

inline constexpr const char* kBlocksUpdated = "scrivlane://blocks-updated";

// doc_open, doc_edit, doc_save and doc_close: document work, run one at a time in arrival order
// under the sessions lock. doc_edit emits blocks-updated before it answers.
void register_document_commands(CommandTable& table, SharedSessions sessions);

}  // namespace scrivlane::session
