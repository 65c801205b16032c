/*
 * Turns a doc_export request into a written HTML file. export_document picks the folder (the
 * workspace's exports folder when no folder is given), copies the request into an ExportInput, and
 * has assemble_export build a page or a slide deck. It then writes the result through
 * write_workspace_export or write_export_file. Assembly warnings are logged and returned along
 * with the path and byte count. result_json encodes that result as the reply, and
 * register_export_commands binds the whole path to "doc_export" with RunOn::Blocking.
 */
#include "app/export/export_commands.h"

#include <chrono>

#include "app/export/export_file.h"
#include "app/vault/vault_error.h"
#include "app/vault/workspace_root.h"
#include "base/json_writer.h"
#include "base/log.h"
#include "base/random_hex.h"

namespace scrivlane::exporting {
namespace {

constexpr std::string_view kLogTarget = "scrivlane_app_lib::vault";

// An absent value and one made only of ASCII whitespace are both blank, so a dir of "  " falls
// back to the workspace, just as a missing dir does.
bool blank(const std::optional<std::string>& text) {
  return !text || text->find_first_not_of(" \t\n\v\f\r") == std::string::npos;
}

// Whole seconds since the Unix epoch by the system clock, which today_string turns into the date
// printed on the file.
std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

Result<ExportResult, std::string> export_document(const ExportArgs& args) {
  // Set only when dir is blank, and it then chooses the writer below. The workspace root is
  // resolved first, so a missing workspace fails the call before any assembling.
  std::optional<std::filesystem::path> root;
  if (blank(args.dir)) {
    auto resolved = vault::workspace_root();
    if (!resolved) return Err{vault::message(resolved.error())};
    root = std::move(*resolved);
  }
  ExportInput input;
  input.stem = export_stem(args.path);
  input.style_id = args.style_id;
  input.page_css = args.page_css;
  input.style_name = args.style_name;
  input.blocks.reserve(args.blocks.size());
  for (const ExportBlock& block : args.blocks) input.blocks.push_back(block.html);
  // An absent theme compares unequal, so no theme gives a page.
  input.deck = args.theme == "swiss-deck";
  input.date = today_string(now_seconds());
  // A fresh nonce per file: a block cannot know it, so only the built-in script runs.
  input.nonce = random_hex(16);
  Assembled assembled = assemble_export(input);
  for (const std::string& warning : assembled.warnings) log::warn(kLogTarget, warning);

  // When root is empty, dir was not blank and so holds a value, which makes *args.dir valid here.
  auto written = root ? write_workspace_export(*root, input.stem, assembled.html)
                      : write_export_file(*args.dir, input.stem, assembled.html);
  if (!written) {
    // The full detail goes to the log; the caller gets only vault::message's displayed text.
    log::warn(kLogTarget, written.error().detail);
    return Err{vault::message(written.error())};
  }
  // bytes is the size of the assembled text, which is exactly what was written.
  ExportResult result{written->path, assembled.html.size(), std::move(assembled.warnings)};
  log::info(kLogTarget, "导出完成: " + vault::path_text(result.path) + " (" + std::to_string(result.bytes) + " bytes, " +
                            std::to_string(result.warnings.size()) + " 条警告)");
  return result;
}

std::string result_json(const ExportResult& result) {
  std::string out;
  json::Writer writer(out);
  writer.begin_object().key("path").string(vault::path_text(result.path)).key("bytes").number(result.bytes);
  writer.key("warnings").begin_array();
  for (const std::string& warning : result.warnings) writer.string(warning);
  writer.end_array().end_object();
  return out;
}

void register_export_commands(CommandTable& table) {
  // Off the caller's thread: a large page synced to a slow disk, or a folder on a share that stopped
  // answering, must not hold the window.
  table.add<ExportArgs>("doc_export", RunOn::Blocking, [](const CommandContext&, ExportArgs args) -> CommandReply {
    // A failed export becomes an error reply carrying its displayed text; success answers with the
    // JSON text.
    auto result = export_document(args);
    if (!result) return Err{result.error()};
    return result_json(*result);
  });
}

}  // namespace scrivlane::exporting
