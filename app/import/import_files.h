#pragma once

#include <filesystem>
#include <string>

#include "app/vault/vault_error.h"
#include "base/result.h"

namespace scrivlane::imports {

// The largest document the import reads: 64 MiB; exactly that size is accepted.
inline constexpr std::size_t kDocumentCap = std::size_t{64} << 20;

// Converts an HTML file (decoded with decode_html_bytes) or a document into a new note in the
// workspace root, named after the source's stem ("Report.md", "Report 2.md", ...), and answers the
// note's path. The name is claimed only once the Markdown exists, and a claim whose write fails is
// released, so a failure never leaves an empty note behind.
Result<std::filesystem::path, vault::VaultError> import_html_file(const std::filesystem::path& path);
Result<std::filesystem::path, vault::VaultError> import_document_file(const std::filesystem::path& path);

// Copies a PDF into root/attachments ("Report.pdf", then "Report 2.pdf", ...) after checking its
// header, and answers its path relative to the root. A PDF that already lies in that folder, once
// symbolic links and ".." are resolved, is answered where it is and not copied.
Result<std::string, vault::VaultError> archive_attachment(const std::filesystem::path& root,
                                                          const std::filesystem::path& path);

}  // namespace scrivlane::imports
