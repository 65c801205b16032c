#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/command/command_table.h"
#include "app/export/assemble.h"

namespace scrivlane::exporting {

struct ExportBlock {
  std::string html;
};

struct ExportArgs {
  std::string path;
  std::string style_id;
  std::string page_css;
  std::string style_name;
  std::vector<ExportBlock> blocks;
  std::optional<std::string> dir;
  std::optional<std::string> theme;
};

// The file written: its path, its size and the workspace images it still points to.
struct ExportResult {
  std::filesystem::path path;
  std::uint64_t bytes = 0;
  std::vector<std::string> warnings;
};

// Exports the document as a page or, with theme "swiss-deck", as slides, into `dir` or the
// workspace's "exports" folder. The error is the displayed text of the failure.
Result<ExportResult, std::string> export_document(const ExportArgs& args);

// The result as the command answers it: {"path", "bytes", "warnings"}.
std::string result_json(const ExportResult& result);

// doc_export.
void register_export_commands(CommandTable& table);

}  // namespace scrivlane::exporting

namespace scrivlane {

template <>
struct json::Record<exporting::ExportBlock> {
  static constexpr std::string_view name = "struct ExportBlock";
  static constexpr auto fields = std::tuple{json::field("html", &exporting::ExportBlock::html)};
};
template <>
struct json::Record<exporting::ExportArgs> {
  static constexpr std::string_view name = "struct ExportArgs";
  static constexpr auto fields = std::tuple{
      json::field("path", &exporting::ExportArgs::path),           json::field("styleId", &exporting::ExportArgs::style_id),
      json::field("pageCss", &exporting::ExportArgs::page_css),    json::field("styleName", &exporting::ExportArgs::style_name),
      json::field("blocks", &exporting::ExportArgs::blocks),       json::field("dir", &exporting::ExportArgs::dir),
      json::field("theme", &exporting::ExportArgs::theme)};
};

}  // namespace scrivlane
