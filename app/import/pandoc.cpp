/*
 * Builds a pandoc command line for one input format and hands run_child the document as standard
 * input, together with the Lua filter sources as named files. It returns pandoc's standard output
 * as Markdown, or a displayable error built from the exit code and the last line pandoc wrote to
 * standard error.
 */
#include "app/import/pandoc.h"

#include "app/import/child_process.h"

namespace scrivlane::imports {
namespace {

const char* format_name(PandocInput input) {
  switch (input) {
    case PandocInput::Docx: return "docx";
    case PandocInput::Odt: return "odt";
    case PandocInput::Epub: return "epub";
    case PandocInput::Rtf: return "rtf";
    case PandocInput::Html: return "html";
    case PandocInput::DocBook: return "docbook";
  }
  // Reached only for a value outside the enumerators, which would give a bare "--from=".
  return "";
}

// The last line pandoc wrote to standard error: its reason, without the warnings before it.
std::string last_line(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  const std::size_t start = text.rfind('\n');
  return std::string(start == std::string_view::npos ? text : text.substr(start + 1));
}

}  // namespace

const char* const kPandoc = "/usr/bin/pandoc";

Result<std::string, std::string> run_pandoc(std::string_view bytes, PandocInput input) {
  ChildRun run;
  run.argv = {kPandoc, "--sandbox", std::string("--from=") + format_name(input), "--to=gfm-raw_html", "--wrap=none"};
  if (input == PandocInput::Html) {
    // Each filter named through "{files}" has a matching entry in run.files under the same name.
    run.argv.emplace_back("--lua-filter={files}/html_notes.lua");
    run.files.emplace_back("html_notes.lua", std::string(kHtmlNotesFilter));
  }
  if (input == PandocInput::Rtf) {
    run.argv.emplace_back("--lua-filter={files}/rtf_blocks.lua");
    run.files.emplace_back("rtf_blocks.lua", std::string(kRtfBlocksFilter));
  }
  // pandoc runs filters in the order given, so the format-specific filters added above run before
  // these shared ones.
  run.argv.insert(run.argv.end(), {"--lua-filter={files}/unwrap_containers.lua", "--lua-filter={files}/embedded_images.lua",
                                   "--lua-filter={files}/pipe_tables.lua", "--lua-filter={files}/safe_links.lua"});
  run.files.insert(run.files.end(), {{"unwrap_containers.lua", std::string(kUnwrapContainersFilter)},
                                     {"embedded_images.lua", std::string(kEmbeddedImagesFilter)},
                                     {"pipe_tables.lua", std::string(kPipeTablesFilter)},
                                     {"safe_links.lua", std::string(kSafeLinksFilter)}});
  run.stdin_bytes = std::string(bytes);
  auto ran = run_child(run);
  // Failures of run_child itself, such as a missing pandoc or a run that takes too long, come back
  // as its own text.
  if (!ran) return Err{std::move(ran).error()};
  if (ran->exit_code != 0) {
    // Warnings written earlier to standard error are dropped, and only the final line is shown as
    // the reason.
    const std::string reason = last_line(ran->err);
    return Err{"pandoc 转换失败（退出码 " + std::to_string(ran->exit_code) + "）" + (reason.empty() ? "" : ": " + reason)};
  }
  return std::move(ran->out);
}

}  // namespace scrivlane::imports
