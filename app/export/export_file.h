#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "app/vault/vault_error.h"
#include "base/result.h"

namespace scrivlane::exporting {

// "{stem}.html", then "{stem}-2.html", "{stem}-3.html", ... for n = 1, 2, 3, ...
std::string export_file_name(const std::string& stem, unsigned n);

// Writes `html` into `folder` (created with its missing parents) under the first free name of
// export_file_name. The bytes go to a temporary file created exclusively in that folder and are
// renamed into place without replacing anything: a link or file already at a name is never
// written through or over, and a failed write leaves nothing under the final name.
// A folder that is relative (it would depend on the working directory) or that cannot be made or
// opened fails with ReadDir; a name that cannot be written, with Adopt.
struct Written {
  std::filesystem::path path;
};
Result<Written, vault::VaultError> write_export_file(const std::filesystem::path& folder, const std::string& stem,
                                                     std::string_view html);

// The default folder of exports, below the workspace root.
inline constexpr const char* kExportsFolder = "exports";

// write_export_file into root/"exports", which is opened beneath the root (made when missing, with
// the root): an exports folder that is, or holds on the way, a link leading outside the workspace is
// refused with ReadDir "越权路径: …" instead of written through.
Result<Written, vault::VaultError> write_workspace_export(const std::filesystem::path& root, const std::string& stem,
                                                          std::string_view html);

}  // namespace scrivlane::exporting
