#include "app/import/legacy_office.h"

#include <unistd.h>

#include <vector>

#include "app/import/child_process.h"
#include "app/import/csv_text.h"
#include "app/import/markdown_writer.h"
#include "app/import/pandoc.h"
#include "app/import/sheet_grid.h"

namespace scrivlane::imports {
namespace {

// Runs one converter on the bytes, handed over as a file it can seek in; its standard output on success.
// Its messages name the user's file, not the copy in the sandbox.
Result<std::string, std::string> run_on_file(std::vector<std::string> argv, std::string_view bytes,
                                             std::string_view extension, std::string_view name) {
  const std::string program = argv.front();
  const std::string tool = std::string(program.substr(program.rfind('/') + 1));
  if (access(program.c_str(), X_OK) != 0) return Err{"未安装 " + tool + "，无法转换 ." + std::string(extension) + " 文件"};
  ChildRun run;
  run.argv = std::move(argv);
  const std::string input = "input." + std::string(extension);
  run.files = {{input, std::string(bytes)}};
  auto ran = run_child(run);
  if (!ran) return Err{std::move(ran).error()};
  if (ran->exit_code != 0) {
    std::string reason = ran->err.substr(0, ran->err.find('\n'));
    // The converter names the copy it read ("/files/input.doc"): the user's file is named instead.
    for (std::size_t at = reason.find(input); at != std::string::npos; at = reason.find(input, at)) {
      std::size_t start = at;
      while (start > 0 && reason[start - 1] != ' ' && reason[start - 1] != '\'' && reason[start - 1] != '"') --start;
      if (reason[start] != '/') start = at;
      reason.replace(start, at + input.size() - start, name);
      at = start + name.size();
    }
    return Err{tool + " 无法读取该文件（退出码 " + std::to_string(ran->exit_code) + "）" + (reason.empty() ? "" : ": " + reason)};
  }
  return std::move(ran->out);
}

}  // namespace

Result<std::string, std::string> convert_legacy_word(std::string_view bytes, std::string_view name) {
  auto docbook = run_on_file({"/usr/bin/antiword", "-m", "UTF-8.txt", "-x", "db", "{files}/input.doc"}, bytes, "doc", name);
  if (!docbook) return docbook;
  return run_pandoc(*docbook, PandocInput::DocBook);
}

Result<std::string, std::string> convert_legacy_excel(std::string_view bytes, std::string_view name) {
  // BIFF8 keeps most strings as "compressed" UTF-16, one byte each, which is Latin-1.
  auto csv = run_on_file({"/usr/bin/xls2csv", "-x", "-s", "8859-1", "-d", "utf-8", "-c", ",", "-q", "2", "-f", "%Y-%m-%d", "{files}/input.xls"},
                         bytes, "xls", name);
  if (!csv) return csv;
  MarkdownWriter out;
  CellBudget budget;
  std::size_t number = 0;
  // xls2csv ends every sheet with a form feed.
  for (std::size_t start = 0; start < csv->size();) {
    const std::size_t end = std::min(csv->find('\f', start), csv->size());
    Sheet sheet{"工作表 " + std::to_string(++number), {}};
    auto read = read_csv_cells(std::string_view(*csv).substr(start, end - start), ',', budget, sheet);
    if (!read) return Err{std::move(read).error()};
    write_sheet(out, sheet);
    start = end + 1;
  }
  return out.take();
}

}  // namespace scrivlane::imports
