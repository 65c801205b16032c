/*
 * Sorts the paths of a drop into files to open, images and documents, then tells the page and
 * queues import jobs. sort_drop does the sorting for on_drag_drop, which reports through the event
 * sink and hands jobs to the sender. post_drop runs on_drag_drop on one static strand of the
 * blocking pool, so drops are handled one at a time in the order they were posted. That strand is
 * the only state shared between calls.
 */
#include "app/import/drop.h"

#include <asio/post.hpp>
#include <asio/strand.hpp>

#include <algorithm>

#include "app/command/runtime.h"
#include "app/import/formats.h"
#include "app/import/outside_file.h"
#include "app/vault/images.h"
#include "app/vault/paths.h"
#include "base/file.h"
#include "base/log.h"

namespace scrivlane::imports {
namespace fs = std::filesystem;

namespace {

void add_once(std::vector<fs::path>& list, const fs::path& path) {
  // Each new path is compared with vault::same_path against every path already listed, so the cost
  // grows with the square of the list's length; the first of two equal paths keeps its place.
  if (std::none_of(list.begin(), list.end(), [&](const fs::path& p) { return vault::same_path(p, path); })) list.push_back(path);
}

std::vector<std::string> names_of(const std::vector<fs::path>& paths) {
  std::vector<std::string> names;
  // These are bare names, used only in the failure and import messages; texts_of below gives whole
  // paths, which the page needs in order to open the files.
  for (const fs::path& path : paths) names.push_back(display_name(path));
  return names;
}

std::vector<std::string> texts_of(const std::vector<fs::path>& paths) {
  std::vector<std::string> texts;
  for (const fs::path& path : paths) texts.push_back(path.string());
  return texts;
}

}  // namespace

SortedDrop sort_drop(const std::vector<std::string>& paths) {
  SortedDrop sorted;
  for (const std::string& text : paths) {
    const fs::path path(text);
    const auto info = stat_outside(path);
    // Only a timeout is logged; a missing file or any other stat error is skipped without a word.
    if (!info && info.error() == FileError::TimedOut) log::warn(log::kApp, "拖入文件无应答，已跳过: " + vault::path_text(path));
    if (!info || !S_ISREG(info->st_mode)) continue;
    const auto extension = extension_of(path);
    // The extension is compared as written, so "x.MD" is not opened here; it falls through to the
    // image and document checks. Because the checks run in this order, each path lands in at most
    // one list.
    if (extension && (*extension == "md" || *extension == "markdown" || *extension == "txt")) add_once(sorted.open, path);
    else if (!vault::image_kind(path).empty()) add_once(sorted.images, path);
    else if (document_format(path) || is_html_file(path)) add_once(sorted.documents, path);
  }
  return sorted;
}

void on_drag_drop(const EventSink& emit, const ImportSender& sender, const std::vector<std::string>& paths) {
  const SortedDrop drop = sort_drop(paths);
  if (!drop.open.empty()) emit(kDropOpen, string_array_json(texts_of(drop.open)));
  // Images produce no begin event; if the queue refuses them, each one is listed as failed in a
  // single drop-image-failed event.
  if (!drop.images.empty() && !sender.send({ImportJob::Kind::Images, drop.images})) {
    log::warn(log::kApp, "图片导入队列不可用，本次拖入图片未落盘");
    std::vector<std::string> failed;
    for (const std::string& name : names_of(drop.images)) failed.push_back(failed_entry(name, "导入队列不可用"));
    emit(kDropImageFailed, string_array_json(failed));
  }
  if (!drop.documents.empty()) {
    const std::vector<std::string> names = names_of(drop.documents);
    // Begin goes out before the send, so the page knows the names before any import-done can
    // arrive; on a refused send, the done event lists every document as failed.
    emit(kImportBegin, string_array_json(names));
    if (!sender.send({ImportJob::Kind::Documents, drop.documents})) {
      ImportDone done;
      for (const std::string& name : names) done.failed.push_back(failed_entry(name, "导入队列不可用"));
      emit(kImportDone, import_done_json(done));
    }
  }
}

void post_drop(EventSink emit, std::shared_ptr<const ImportSender> sender, std::vector<std::string> paths) {
  // Never destroyed: a drop still queued at exit must not meet a strand that is gone.
  static auto* const drops = new asio::strand<asio::thread_pool::executor_type>(runtime().blocking.get_executor());
  // The moved-in shared_ptr keeps the sender alive until the queued call has run.
  asio::post(*drops, [emit = std::move(emit), sender = std::move(sender), paths = std::move(paths)] {
    on_drag_drop(emit, *sender, paths);
  });
}

}  // namespace scrivlane::imports
