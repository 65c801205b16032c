/*
 * Writes an export file without replacing anything already there. Both entry points refuse a NUL
 * byte in the folder or the stem, create the missing folders, and open the target folder as a
 * descriptor for write_into. write_into puts the bytes in a new temporary file inside that folder.
 * rename_to_free then moves that file to the first free name from export_file_name, and the
 * temporary file is removed if this fails. write_workspace_export opens "exports" beneath the
 * root, so a link that leads outside is refused. Folder failures carry ReadDir; write failures
 * carry Adopt.
 */
#include "app/export/export_file.h"

#include <fcntl.h>
#include <unistd.h>

#include "app/vault/command_support.h"
#include "app/vault/handles.h"
#include "app/vault/names.h"
#include "base/atomic_write.h"
#include "base/file.h"

namespace scrivlane::exporting {

namespace {

using vault::VaultError;

VaultError folder_error(std::string detail) { return VaultError{VaultError::Kind::ReadDir, std::move(detail)}; }
VaultError write_error(const std::error_code& error) {
  return VaultError{VaultError::Kind::Adopt, "导出写入失败: " + error.message()};
}

// Writes into the open folder under the first free name.
Result<Written, VaultError> write_into(const vault::Folder& target, const std::string& stem, std::string_view html) {
  // write_new_temp_at is given the first candidate name. It returns the temporary name it created,
  // relative to the folder descriptor.
  const std::string first = export_file_name(stem, 1);
  const auto temp = write_new_temp_at(target.fd.get(), first, html);
  if (!temp) return Err{write_error(temp.error())};
  // Names are tried as n = 1, 2, 3, …. With Notes.html taken and Notes-2 and Notes-3 both links,
  // even dangling ones, the file lands as Notes-4.html.
  const auto placed = vault::rename_to_free(target.fd.get(), *temp, target,
                                            [&stem](unsigned n) { return export_file_name(stem, n); }, std::nullopt);
  if (!placed) {
    ::unlinkat(target.fd.get(), temp->c_str(), 0);
    return Err{write_error(placed.error())};
  }
  return Written{*placed};
}

}  // namespace

// n of 0 and of 1 both give the bare "{stem}.html".
std::string export_file_name(const std::string& stem, unsigned n) {
  return n <= 1 ? stem + ".html" : stem + "-" + std::to_string(n) + ".html";
}

Result<Written, VaultError> write_export_file(const std::filesystem::path& folder, const std::string& stem,
                                              std::string_view html) {
  // Checked before anything is created. A leading space makes an absolute path relative too, so "
  // /abs" is refused here.
  if (folder.is_relative()) return Err{folder_error(vault::illegal_folder(folder.native()))};
  // A name cut short at a NUL byte would be another folder or file than the one reported.
  if (auto refused = vault::refuse_nul(VaultError::Kind::ReadDir, {folder.native()}); !refused) {
    return Err{refused.error()};
  }
  if (auto refused = vault::refuse_nul(VaultError::Kind::Adopt, {stem}); !refused) return Err{refused.error()};
  // Made before opening; the O_PATH descriptor then serves only as the base of the *at calls in
  // write_into.
  if (const std::error_code error = vault::create_folders(folder)) return Err{folder_error(error.message())};
  const vault::Folder target{open_file(folder, O_PATH | O_DIRECTORY), folder};
  if (!target.fd) return Err{folder_error(last_error().message())};
  return write_into(target, stem, html);
}

Result<Written, VaultError> write_workspace_export(const std::filesystem::path& root, const std::string& stem,
                                                   std::string_view html) {
  if (auto refused = vault::refuse_nul(VaultError::Kind::ReadDir, {root.native()}); !refused) return Err{refused.error()};
  if (auto refused = vault::refuse_nul(VaultError::Kind::Adopt, {stem}); !refused) return Err{refused.error()};
  // The root itself is made when missing; open_folder's true then makes "exports" beneath it.
  if (const std::error_code error = vault::create_folders(root)) return Err{folder_error(error.message())};
  const auto opened_root = vault::open_root_at(root);
  if (!opened_root) return Err{folder_error(opened_root.error().message())};
  const auto folder = vault::open_folder(*opened_root, kExportsFolder, true);
  // A link out of the workspace is reported against root/"exports", not against the place the link
  // points to.
  if (!folder && vault::leads_outside(folder.error())) return Err{folder_error(vault::outside_root(root / kExportsFolder))};
  if (!folder) return Err{folder_error(folder.error().message())};
  return write_into(*folder, stem, html);
}

}  // namespace scrivlane::exporting
