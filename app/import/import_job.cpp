#include "app/import/import_job.h"

#include <sys/stat.h>

#include <chrono>

#include "app/import/formats.h"
#include "app/import/import_files.h"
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
  if (kind.empty()) return adopt("不支持的图片类型: " + vault::path_text(path));
  struct stat info{};
  if (::stat(path.c_str(), &info) != 0) return adopt("拖入图片读取失败 " + vault::path_text(path) + ": " + last_error().message());
  if (static_cast<std::size_t>(info.st_size) > vault::kImageCap) return adopt("图片超过 16 MB 上限");
  auto bytes = read_file(path, vault::kImageCap);
  if (!bytes) return adopt("拖入图片读取失败 " + vault::path_text(path) + ": " + bytes.error().message());
  if (!vault::image_matches_kind(*bytes, kind)) return adopt("文件头与扩展名不符: " + vault::path_text(path));
  auto root = vault::workspace_root();
  if (!root) return Err{std::move(root).error()};
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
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
  if (!stored.empty()) emit(kDropImage, string_array_json(stored));
  if (!failed.empty()) emit(kDropImageFailed, string_array_json(failed));
}

Result<fs::path, VaultError> import_one(const fs::path& path) {
  struct stat info{};
  if (::stat(path.c_str(), &info) != 0) return Err{VaultError{VaultError::Kind::Adopt, "读取失败: " + last_error().message()}};
  if (static_cast<std::size_t>(info.st_size) > kDocumentCap) {
    return Err{VaultError{VaultError::Kind::Adopt, "超过 " + std::to_string(kDocumentCap >> 20) + " MB 上限"}};
  }
  return is_html_file(path) ? import_html_file(path) : import_document_file(path);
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
    if (extension && ascii_lower(*extension) == "pdf") {
      auto root = vault::workspace_root();
      auto archived = root ? archive_attachment(*root, path) : Result<std::string, VaultError>(Err{root.error()});
      if (archived) {
        done.archived.push_back(std::move(*archived));
        continue;
      }
      log::warn(log::kApp, "回退收库失败 " + vault::path_text(path) + ": " + vault::message(archived.error()));
    }
    done.failed.push_back(failed_entry(name, reason));
  }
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
  for (const std::string& text : texts) w.string(lossy_utf8(text));
  w.end_array();
  return out;
}

std::string import_done_json(const ImportDone& done) {
  return "{\"opened\":" + string_array_json(done.opened) + ",\"archived\":" + string_array_json(done.archived) +
         ",\"failed\":" + string_array_json(done.failed) + "}";
}

void run_import_job(const EventSink& emit, const ImportJob& job) {
  if (job.kind == ImportJob::Kind::Images) run_images(emit, job);
  else run_documents(emit, job);
}

}  // namespace scrivlane::imports
