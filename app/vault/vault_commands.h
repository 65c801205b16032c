#pragma once

#include "app/lib/command_table.h"

namespace scrivlane::vault {

// Every workspace command: workspace_get/_set, the note and folder commands, vault_list, the image
// commands, welcome_seed and the provider-settings commands.
void register_vault_commands(CommandTable& table);

// The areas it is made of, one per file.
void register_workspace_commands(CommandTable& table);
void register_note_commands(CommandTable& table);
void register_folder_commands(CommandTable& table);
void register_image_commands(CommandTable& table);
void register_provider_settings_commands(CommandTable& table);
void register_welcome_commands(CommandTable& table);

}  // namespace scrivlane::vault
