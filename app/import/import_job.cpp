/*
 * Runs one drop's job on the worker. Each path is handled in turn, and a failure is logged and
 * collected as a "「name」：reason" entry, so one file's failure does not stop the rest. Images are
 * checked for kind, size and header before they are stored. Documents go through import_one, and a
 * PDF whose conversion fails is copied as an attachment within the outside-file deadline. The
 * outcome leaves as JSON events.
 */
#include "app/import/import_job.h"

#include <chrono>

#include "app/command/runtime.h"
#include "app/import/formats.h"
#include "app/import/import_files.h"
#include "app/import/outside_file.h"
#include "app/vault/images.h"
#include "app/vault/workspace_root.h"
#include "base/ascii.h"
#include "base/file.h"
#include "base/json_writer.h"
#include "base/log.h"
#include "base/utf8.h"

namespace scrivlane::imports {
namespace fs = std::filesystem;
using vault::VaultError;

namespace {

Result<std::string, VaultError> store_dropped_image(const fs::path& path) {
  const auto adopt = [](std::string detail) { return Err{VaultError{VaultError::Kind::Adopt, std::move(detail)}}; };
  const std::string_view kind = vault::image_kind(path);
  // An empty kind from vault::image_kind means the path names no supported image, and nothing is
  // read.
  if (kind.empty()) return adopt("不支持的图片类型: " + vault::path_text(path));
  const auto read_failed = [&](std::error_code error) {
    return adopt("拖入图片读取失败 " + vault::path_text(path) + ": " + outside_error_text(error));
  };
  const auto info = stat_outside(path);
  if (!info) return read_failed(info.error());
  // The size from stat is checked before any read, so an oversized image is refused unread;
  // read_outside is given the same cap.
  if (static_cast<std::size_t>(info->st_size) > vault::kImageCap) return adopt("图片超过 16 MB 上限");
  auto bytes = read_outside(path, vault::kImageCap);
  if (!bytes) return read_failed(bytes.error());
  if (!vault::image_matches_kind(*bytes, kind)) return adopt("文件头与扩展名不符: " + vault::path_text(path));
  auto root = vault::workspace_root();
  if (!root) return Err{std::move(root).error()};
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  // The checked bytes and kind go to store_image together with the current time in seconds.
  return vault::store_image(*root, *bytes, kind, now.count());
}

void run_images(const EventSink& emit, const ImportJob& job) {
  std::vector<std::string> stored, failed;
  for (const fs::path& path : job.paths) {
    auto image = store_dropped_image(path);
    if (image) {
      stored.push_back(std::move(*image));
      continue;
    }
    const std::string reason = vault::message(image.error());
    log::warn(log::kApp, "拖入图片保存失败 " + vault::path_text(path) + ": " + reason);
    failed.push_back(failed_entry(display_name(path), reason));
  }
  // Each event is sent only when its list has entries, so a drop where every image failed emits
  // only drop-image-failed.
  if (!stored.empty()) emit(kDropImage, string_array_json(stored));
  if (!failed.empty()) emit(kDropImageFailed, string_array_json(failed));
}

Result<fs::path, VaultError> import_one(const fs::path& path) {
  const auto info = stat_outside(path);
  if (!info) return Err{VaultError{VaultError::Kind::Adopt, "读取失败: " + outside_error_text(info.error())}};
  // A size of exactly kDocumentCap passes, while one byte more is refused before the file is read,
  // with the cap shown as 64 MB.
  if (static_cast<std::size_t>(info->st_size) > kDocumentCap) {
    return Err{VaultError{VaultError::Kind::Adopt, "超过 " + std::to_string(kDocumentCap >> 20) + " MB 上限"}};
  }
  // Paths that is_html_file accepts take the HTML route; every other path goes to document
  // conversion, which refuses unknown formats.
  return is_html_file(path) ? import_html_file(path) : import_document_file(path);
}

// The PDF fallback reads the source again (and resolves its path), on a file system that may
// not answer: given the same deadline as the reads. Should the copy finish after that, the
// attachment is there but was reported as failed.
Result<std::string, VaultError> archive_within_deadline(const fs::path& path) {
  using Archived = Result<std::string, VaultError>;
  // The path is captured by copy, and the task finds the workspace root itself before calling
  // archive_attachment.
  auto archived = run_with_deadline<Archived>(std::chrono::seconds(kOutsideDeadlineSeconds), [path]() -> Archived {
    auto root = vault::workspace_root();
    if (!root) return Err{std::move(root).error()};
    return archive_attachment(*root, path);
  });
  // No result means the deadline passed, and this is reported as a timed-out read.
  if (!archived) {
    return Err{VaultError{VaultError::Kind::Adopt, "拖入附件读取失败 " + vault::path_text(path) + ": " +
                                                       outside_error_text(FileError::TimedOut)}};
  }
  return std::move(*archived);
}

void run_documents(const EventSink& emit, const ImportJob& job) {
  ImportDone done;
  for (const fs::path& path : job.paths) {
    const std::string name = display_name(path);
    auto note = import_one(path);
    if (note) {
      done.opened.push_back(vault::path_text(*note));
      continue;
    }
    const std::string reason = vault::message(note.error());
    log::warn(log::kApp, "拖入文档转换失败 " + vault::path_text(path) + ": " + reason);
    const auto extension = extension_of(path);
    // The fallback is tried only for a "pdf" extension, in any letter case.
    if (extension && ascii_lower(*extension) == "pdf") {
      auto archived = archive_within_deadline(path);
      if (archived) {
        done.archived.push_back(std::move(*archived));
        continue;
      }
      log::warn(log::kApp, "回退收库失败 " + vault::path_text(path) + ": " + vault::message(archived.error()));
    }
    // The entry keeps the conversion's reason; a failed fallback's reason goes only to the log.
    done.failed.push_back(failed_entry(name, reason));
  }
  // import-done is emitted once per job, even when every list is empty.
  emit(kImportDone, import_done_json(done));
}

}  // namespace

std::string failed_entry(std::string_view name, std::string_view reason) {
  return "「" + std::string(name) + "」：" + std::string(reason);
}

std::string string_array_json(const std::vector<std::string>& texts) {
  std::string out;
  json::Writer w(out);
  w.begin_array();
  // Each text goes through lossy_utf8, so ill-formed UTF-8 still yields a valid JSON string.
  for (const std::string& text : texts) w.string(lossy_utf8(text));
  w.end_array();
  return out;
}

std::string import_done_json(const ImportDone& done) {
  // The object is assembled by hand so that the keys come in the order opened, archived, failed.
  return "{\"opened\":" + string_array_json(done.opened) + ",\"archived\":" + string_array_json(done.archived) +
         ",\"failed\":" + string_array_json(done.failed) + "}";
}

void run_import_job(const EventSink& emit, const ImportJob& job) {
  // Any kind other than Images is handled as documents.
  if (job.kind == ImportJob::Kind::Images) run_images(emit, job);
  else run_documents(emit, job);
}

}  // namespace scrivlane::imports
