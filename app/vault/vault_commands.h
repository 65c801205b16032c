#pragma once

#include "app/command/command_table.h"
#include "app/session/sessions.h"

namespace scrivlane::vault {

// Every workspace command: workspace_get/_set, the note and folder commands, vault_list, the image
// commands, welcome_seed and the provider-settings commands. Renames and moves carry the open
// sessions along. Commands that change the workspace run one at a time, in arrival order with the
// document commands, off the window's thread: a large folder never freezes the window.
void register_vault_commands(CommandTable& table, session::SharedSessions sessions);

// The areas it is made of, one per file.
void register_workspace_commands(CommandTable& table);
void register_note_commands(CommandTable& table, session::SharedSessions sessions);
void register_folder_commands(CommandTable& table, session::SharedSessions sessions);
void register_image_commands(CommandTable& table);
void register_provider_settings_commands(CommandTable& table);
void register_welcome_commands(CommandTable& table);

}  // namespace scrivlane::vault
