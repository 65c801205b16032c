// scrivlane-pdf-text: reads a PDF on standard input and writes its text as Markdown paragraphs.
// On failure it writes the reason to standard error and exits with 1. The import runs it as a child
// under time and memory limits, so a file that makes poppler loop or crash costs only this process.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include "app/import/pdf_text.h"

int main() {
  std::ios::sync_with_stdio(false);
  const std::string bytes{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
  auto markdown = scrivlane::imports::pdf_to_markdown(bytes);
  if (!markdown) {
    std::fprintf(stderr, "%s\n", markdown.error().c_str());
    return 1;
  }
  std::fwrite(markdown->data(), 1, markdown->size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
