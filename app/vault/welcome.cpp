/*
 * Seeds a welcome note once per installation. A marker in the app data folder records the attempt
 * and is written before the note is tried. The note is then claimed exclusively in the default
 * root and written atomically. welcome_seed runs this as a command and answers with the note's
 * path or null.
 */
#include "app/vault/welcome.h"

#include <sys/stat.h>

#include "app/vault/command_support.h"
#include "app/vault/handles.h"
#include "app/vault/names.h"
#include "app/vault/vault_commands.h"
#include "app/vault/workspace_root.h"
#include "base/atomic_write.h"
#include "base/folders.h"

namespace scrivlane::vault {
namespace fs = std::filesystem;
namespace {

// stat follows links, so any entry it can reach counts, a directory included.
bool anything_at(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

CommandReply welcome_seed(const CommandContext&, NoArgs) {
  const auto note = seed_welcome();
  return note ? path_reply(*note) : null_reply();
}

}  // namespace

std::optional<fs::path> seed_welcome() {
  const auto dir = app_data_dir();
  if (!dir) return std::nullopt;
  const fs::path marker = *dir / kWelcomeMarker;
  // The marker is written before the note. A failure later on therefore leaves the marker in
  // place, and the note is not retried on the next call.
  if (anything_at(marker) || create_folders(*dir) || write_atomic(marker, "1")) return std::nullopt;
  // Always the default folder, whatever root the user picked since.
  const auto path = default_root();
  if (!path || create_folders(*path)) return std::nullopt;
  const auto root = open_root_at(*path);
  if (!root) return std::nullopt;
  // Claimed exclusively: a note of that name, however it got there, is kept.
  const Claim claim = claim_exact(root->folder, std::string(kWelcomeName));
  // A note already at that name is kept and its path returned, with nothing written.
  if (claim.error == std::errc::file_exists) return claim.path;
  // If the write fails, the claim is released. That removes only the empty file this call
  // reserved.
  if (!claim.reserved || write_atomic_at(root->folder.fd.get(), std::string(kWelcomeName), kWelcomeText)) {
    release_claim(root->folder, claim);
    return std::nullopt;
  }
  return claim.path;
}

void register_welcome_commands(CommandTable& table) {
  table.add<NoArgs>("welcome_seed", RunOn::Inline, welcome_seed);
}

}  // namespace scrivlane::vault
