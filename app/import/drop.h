#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "app/command/command_table.h"
#include "app/import/import_queue.h"

namespace scrivlane::imports {

// A drop sorted by what each file is, from metadata alone (symbolic links followed; anything that
// is not a regular file, or is of no known kind, is skipped). A path equal to one already listed,
// component by component, is listed once.
struct SortedDrop {
  std::vector<std::filesystem::path> open;       // md, markdown, txt (lower case only)
  std::vector<std::filesystem::path> images;     // the image kinds, any case
  std::vector<std::filesystem::path> documents;  // the document formats and HTML, any case
};
SortedDrop sort_drop(const std::vector<std::string>& paths);

// The main window's drop handler: emits drop-open, queues the images and the documents (after
// import-begin), in that order, so the page hears of the opened files first. When the worker is
// gone, images are reported as failed (and logged) and documents end at once with import-done.
// Runs on the main thread and reads nothing but metadata.
void on_drag_drop(const EventSink& emit, const ImportSender& sender, const std::vector<std::string>& paths);

}  // namespace scrivlane::imports
