/*
 * Turns dropped files into workspace content. An HTML or document file is read up to kDocumentCap,
 * converted to Markdown and written as a new note, and a PDF is copied into the attachments
 * folder. read_source, converted and write_converted_note form one path for both imports. Each
 * failure becomes a VaultError whose kind tells reading (Adopt), converting (Convert) and writing
 * (Create) apart. archive_attachment checks the header before it creates any folder, and both
 * writers claim a name first and release it when the write fails.
 */
#include "app/import/import_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>

#include "app/import/convert_document.h"
#include "app/import/decode_html.h"
#include "app/import/embedded_images.h"
#include "app/import/formats.h"
#include "app/import/outside_file.h"
#include "app/import/page_pictures.h"
#include "app/vault/command_support.h"
#include "app/vault/handles.h"
#include "app/vault/names.h"
#include "app/vault/paths.h"
#include "base/atomic_write.h"
#include "base/file.h"
#include "base/log.h"
#include "base/utf8.h"

namespace scrivlane::imports {
namespace fs = std::filesystem;
using vault::VaultError;

namespace {

Result<std::string, VaultError> read_source(const fs::path& path) {
  // The cap is handed to read_outside, and its error is turned into readable text with
  // outside_error_text.
  auto bytes = read_outside(path, kDocumentCap);
  if (!bytes) return Err{VaultError{VaultError::Kind::Adopt, "读取失败: " + outside_error_text(bytes.error())}};
  return std::move(*bytes);
}

Result<fs::path, VaultError> write_converted_note(const fs::path& source, const std::string& markdown) {
  auto root = vault::open_root(true);
  if (!root) return Err{std::move(root).error()};
  const auto stem = stem_of(source);
  // A source whose stem is absent or not valid UTF-8 is named with vault::kUntitled instead.
  const std::string seed = stem && is_valid_utf8(*stem) ? *stem : std::string(vault::kUntitled);
  const vault::Folder& folder = root->folder;
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  // Images embedded in the Markdown are stored first, stamped with the current time in seconds,
  // and the note is written with the text store_embedded_images returns.
  const std::string linked = store_embedded_images(root->real, markdown, now.count());
  const vault::Claim claim = vault::claim_note_path(folder, vault::note_stem(seed), std::nullopt);
  // An unreserved claim carries its own error, so the write is tried only on a reserved path;
  // either failure releases the claim below.
  const std::error_code error =
      claim.reserved ? write_atomic_at(folder.fd.get(), claim.path.filename().native(), linked) : claim.error;
  if (error) {
    vault::release_claim(folder, claim);
    return Err{VaultError{VaultError::Kind::Create, "写入失败: " + error.message()}};
  }
  return claim.path;
}

Result<fs::path, VaultError> converted(const fs::path& source, Result<std::string, std::string> markdown,
                                       std::string_view what) {
  // A conversion's error text is passed on unchanged with the Convert kind, and nothing is
  // written.
  if (!markdown) return Err{VaultError{VaultError::Kind::Convert, std::move(markdown).error()}};
  auto note = write_converted_note(source, *markdown);
  // Only a written note is logged; a write error is returned here without a log line.
  if (note) log::info(log::kVault, std::string(what) + ": " + vault::path_text(source) + " → " + vault::path_text(*note));
  return note;
}

// The path with symbolic links and ".." resolved as far as it exists.
fs::path resolved(const fs::path& path) {
  // Errors are ignored, so this never fails; a path that cannot be resolved is compared in
  // whatever form these calls give back.
  std::error_code ignored;
  return fs::weakly_canonical(fs::absolute(path, ignored), ignored);
}

}  // namespace

Result<fs::path, VaultError> import_html_file(const fs::path& path) {
  auto bytes = read_source(path);
  if (!bytes) return Err{std::move(bytes).error()};
  // The bytes are decoded to text first, and pictures are then looked up in the source's parent
  // folder before conversion.
  return converted(path, convert_html(html_with_pictures_beside(decode_html_bytes(*bytes), path.parent_path())), "导入 HTML 转 Markdown");
}

Result<fs::path, VaultError> import_document_file(const fs::path& path) {
  auto bytes = read_source(path);
  if (!bytes) return Err{std::move(bytes).error()};
  const auto format = document_format(path);
  // A path whose format document_format does not know is refused here, after its bytes were
  // already read.
  if (!format) return Err{VaultError{VaultError::Kind::Convert, "不支持的文档类型"}};
  return converted(path, convert_document(*bytes, *format, display_name(path)), "导入文档转 Markdown");
}

Result<std::string, VaultError> archive_attachment(const fs::path& root, const fs::path& path) {
  const fs::path folder = root / "attachments";
  // Compared once resolved, so 'attachments/../x.pdf' or a link into the folder is judged by where it is.
  const fs::path resolved_folder = resolved(folder), resolved_path = resolved(path);
  // The folder itself is excluded: only a path strictly inside it is answered as
  // "attachments/...".
  if (vault::starts_with_path(resolved_path, resolved_folder) && !vault::same_path(resolved_path, resolved_folder)) {
    return vault::path_text("attachments" / resolved_path.lexically_relative(resolved_folder));
  }
  {
    // Opened without waiting for a writer and checked: a pipe would hold the worker for ever.
    const UniqueFd source = open_file(path, kReadFlags);
    // A failed open reports the last error, and an opened file that is not regular is refused the
    // same way.
    const std::error_code opened = source ? expect_regular_file(source.get()) : last_error();
    if (opened) {
      return Err{VaultError{VaultError::Kind::Adopt, "拖入附件读取失败 " + vault::path_text(path) + ": " + opened.message()}};
    }
    char header[5];
    std::size_t got = 0;
    while (got < sizeof header) {
      const ssize_t n = read(source.get(), header + got, sizeof header - got);
      // End of file or an error ends the read, and a read interrupted by a signal is tried again.
      // For example, a 3-byte file leaves got at 3 and is refused below.
      if (n <= 0 && !(n < 0 && errno == EINTR)) break;
      if (n > 0) got += static_cast<std::size_t>(n);
    }
    if (got < sizeof header || std::string_view(header, sizeof header) != "%PDF-") {
      return Err{VaultError{VaultError::Kind::Adopt, "文件头与扩展名不符: " + vault::path_text(path)}};
    }
  }
  const auto read_dir_error = [](std::error_code error) { return Err{VaultError{VaultError::Kind::ReadDir, error.message()}}; };
  // Folders are created only after the header check has passed, so a refused file leaves the
  // workspace untouched.
  if (const std::error_code error = vault::create_folders(root)) return read_dir_error(error);
  const auto opened_root = vault::open_root_at(root);
  if (!opened_root) return read_dir_error(opened_root.error());
  // Beneath the root: an attachments folder that is a link to elsewhere is refused, not written through.
  const auto attachments = vault::open_folder(*opened_root, "attachments", true);
  if (!attachments && vault::leads_outside(attachments.error())) {
    return Err{VaultError{VaultError::Kind::Adopt, vault::outside_root(folder)}};
  }
  if (!attachments) return read_dir_error(attachments.error());
  const auto name = vault::file_name_of(path);
  if (!name || name->empty()) return Err{VaultError{VaultError::Kind::Adopt, "非法源路径: " + vault::path_text(path)}};
  // The source's name and extension, less leading dots: a hidden file would never show in the tree.
  const std::string text_name = lossy_utf8(*name);
  const std::size_t dot = text_name.rfind('.');
  const std::string stem = vault::adopted_stem(path);
  // For example, "Report.PDF" keeps ".PDF" in the first name, while a name whose only dot is at 0
  // (".pdf") or one without a dot takes ".pdf". Numbered tries always end in ".pdf".
  const std::string first = stem + (dot == std::string::npos || dot == 0 ? ".pdf" : text_name.substr(dot));
  // Claimed exclusively, so that two drops never copy over each other.
  const vault::Claim claim = vault::claim_path(
      *attachments, [&](unsigned n) { return n == 1 ? first : stem + " " + std::to_string(n) + ".pdf"; }, std::nullopt);
  const std::error_code error = claim.reserved ? copy_atomic(path, claim.path) : claim.error;
  if (error) {
    vault::release_claim(*attachments, claim);
    return Err{VaultError{VaultError::Kind::Adopt, "附件复制失败 " + vault::path_text(claim.path) + ": " + error.message()}};
  }
  log::info(log::kVault, "收进附件: " + vault::path_text(path) + " → " + vault::path_text(claim.path));
  const fs::path relative = claim.path.lexically_relative(root);
  // A claim path that cannot be made relative to the root is answered in full.
  return vault::path_text(relative.empty() ? claim.path : relative);
}

}  // namespace scrivlane::imports
