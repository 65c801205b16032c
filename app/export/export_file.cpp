#include "app/export/export_file.h"

#include <fcntl.h>
#include <unistd.h>

#include "app/vault/command_support.h"
#include "app/vault/names.h"
#include "base/atomic_write.h"
#include "base/file.h"

namespace scrivlane::exporting {

std::string export_file_name(const std::string& stem, unsigned n) {
  return n <= 1 ? stem + ".html" : stem + "-" + std::to_string(n) + ".html";
}

Result<Written, WriteFailure> write_export_file(const std::filesystem::path& folder, const std::string& stem,
                                                std::string_view html) {
  if (const std::error_code error = vault::create_folders(folder)) return Err{WriteFailure{WriteStep::Folder, error}};
  vault::Folder target{open_file(folder, O_PATH | O_DIRECTORY), folder};
  if (!target.fd) return Err{WriteFailure{WriteStep::Folder, last_error()}};
  // A name cut short at a NUL byte would be another file than the one reported.
  if (holds_nul(stem)) return Err{WriteFailure{WriteStep::File, errno_code(EINVAL)}};
  const std::string first = export_file_name(stem, 1);
  const auto temp = write_new_temp_at(target.fd.get(), first, html);
  if (!temp) return Err{WriteFailure{WriteStep::File, temp.error()}};
  const auto placed = vault::rename_to_free(target.fd.get(), *temp, target,
                                            [&stem](unsigned n) { return export_file_name(stem, n); }, std::nullopt);
  if (!placed) {
    ::unlinkat(target.fd.get(), temp->c_str(), 0);
    return Err{WriteFailure{WriteStep::File, placed.error()}};
  }
  return Written{*placed};
}

}  // namespace scrivlane::exporting
