/*
 * Builds the whole workspace command set: each area adds its own commands to one table. The note
 * and folder areas also receive the shared sessions.
 */
#include "app/vault/vault_commands.h"

namespace scrivlane::vault {

void register_vault_commands(CommandTable& table, session::SharedSessions sessions) {
  register_workspace_commands(table);
  register_note_commands(table, sessions);
  register_folder_commands(table, sessions);
  register_image_commands(table);
  register_provider_settings_commands(table);
  register_welcome_commands(table);
}

}  // namespace scrivlane::vault
