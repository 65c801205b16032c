/*
 * Builds large Markdown from .md files found on the machine: it scans two folder trees, keeps the
 * files that hold a link reference definition, and concatenates them until the requested size is
 * reached. The scan results sit in a function-local static, so only the first call touches the
 * file system.
 */
#include "bench/real_markdown.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>


namespace scrivlane::bench {
namespace {

namespace fs = std::filesystem;

// A line that starts, after up to three spaces, with "[label]:".
bool holds_definition(std::string_view text) {
  // Walks the text line by line; a last line without a newline is still checked.
  for (std::size_t line = 0; line < text.size();) {
    std::size_t end = text.find('\n', line);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view l = text.substr(line, end - line);
    const std::size_t bracket = l.find_first_not_of(' ');
    // Allows up to three leading spaces; "]:" may appear anywhere after the bracket on that line.
    if (bracket != std::string_view::npos && bracket <= 3 && l[bracket] == '[' && l.find("]:", bracket) != std::string_view::npos) {
      return true;
    }
    line = end + 1;
  }
  return false;
}

std::vector<std::string> documents_with_definitions() {
  std::vector<fs::path> paths;
  for (const fs::path& root : {fs::path("/usr/share/doc"), fs::path(SCRIVLANE_SOURCE_DIR) / "frontend/node_modules"}) {
    std::error_code error;
    // Errors end that tree's walk without throwing, so a missing root adds no files.
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
      if (it->is_regular_file(error) && it->path().extension() == ".md") paths.push_back(it->path());
    }
  }
  // Sorting fixes the order, so the generated text is the same on each run on one machine.
  std::sort(paths.begin(), paths.end());
  std::vector<std::string> documents;
  for (const fs::path& path : paths) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // The added newline keeps one document's last line from joining the next document's first
    // line.
    if (holds_definition(text.str())) documents.push_back(text.str() + "\n");
  }
  return documents;
}

}  // namespace

std::string real_markdown(std::size_t bytes) {
  static const std::vector<std::string> documents = documents_with_definitions();
  if (documents.empty()) throw std::runtime_error("no Markdown documents with link definitions on this machine");
  std::string text;
  text.reserve(bytes + 64 * 1024);
  // Whole documents are appended in a cycle, so the result can exceed `bytes` by up to one
  // document.
  for (std::size_t i = 0; text.size() < bytes; ++i) text += documents[i % documents.size()];
  return text;
}

}  // namespace scrivlane::bench
