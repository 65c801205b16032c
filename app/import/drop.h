#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/command/command_table.h"
#include "app/import/import_queue.h"

namespace scrivlane::imports {

// A drop sorted by what each file is, from metadata alone (symbolic links followed; anything that
// is not a regular file, or is of no known kind, is skipped). A path equal to one already listed,
// component by component, is listed once. Each look is given kOutsideDeadlineSeconds
// (outside_file.h); a path whose file system does not answer by then is skipped and logged.
struct SortedDrop {
  std::vector<std::filesystem::path> open;       // md, markdown, txt (lower case only)
  std::vector<std::filesystem::path> images;     // the image kinds, any case
  std::vector<std::filesystem::path> documents;  // the document formats and HTML, any case
};
SortedDrop sort_drop(const std::vector<std::string>& paths);

// The main window's drop handler: emits drop-open, queues the images and the documents (after
// import-begin), in that order, so the page hears of the opened files first. When the worker is
// gone, images are reported as failed (and logged) and documents end at once with import-done.
// Reads nothing but metadata, on the calling thread, which waits for it.
void on_drag_drop(const EventSink& emit, const ImportSender& sender, const std::vector<std::string>& paths);

// The main window's entry: on_drag_drop on a strand of the blocking pool, so that the main thread
// never waits for a file system (a lookup on a hung share would freeze the window). Answers at once;
// drops are sorted and announced one after another, in the order they were posted.
void post_drop(EventSink emit, std::shared_ptr<const ImportSender> sender, std::vector<std::string> paths);

}  // namespace scrivlane::imports
