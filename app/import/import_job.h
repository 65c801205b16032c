#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "app/command/command_table.h"

namespace scrivlane::imports {

// A message to the import worker: the files of one drop, in drop order.
struct ImportJob {
  enum class Kind { Images, Documents };
  Kind kind = Kind::Images;
  std::vector<std::filesystem::path> paths;
};

// The payload of scrivlane://import-done: {opened, archived, failed}, keys in that order.
struct ImportDone {
  std::vector<std::string> opened;    // absolute paths of the new notes
  std::vector<std::string> archived;  // PDFs stored as attachments, relative to the root
  std::vector<std::string> failed;    // "「{name}」：{reason}"
};
std::string import_done_json(const ImportDone& done);

inline constexpr std::string_view kDropOpen = "scrivlane://drop-open";
inline constexpr std::string_view kDropImage = "scrivlane://drop-image";
// Images that could not be stored, as "「{name}」：{reason}" entries, so that the page can say so.
inline constexpr std::string_view kDropImageFailed = "scrivlane://drop-image-failed";
inline constexpr std::string_view kImportBegin = "scrivlane://import-begin";
inline constexpr std::string_view kImportDone = "scrivlane://import-done";

// "「{name}」：{reason}"
std::string failed_entry(std::string_view name, std::string_view reason);
// A list of texts as a JSON array (ill-formed UTF-8 replaced).
std::string string_array_json(const std::vector<std::string>& texts);

// Handles one job on the calling thread (the worker): images are stored in the workspace's images
// folder and announced with drop-image (the ones that failed with drop-image-failed); documents are
// converted into notes, a PDF that fails falls back to an attachment, and import-done reports all.
// Reports only through events and the log.
void run_import_job(const EventSink& emit, const ImportJob& job);

}  // namespace scrivlane::imports
