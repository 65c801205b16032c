// Writes about N bytes of real Markdown (bench/real_markdown.h) to standard output, for the window
// figures of a large note: real_markdown_file N > note.md
#include <cstdio>
#include <cstdlib>

#include "bench/real_markdown.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: real_markdown_file BYTES\n");
    return 2;
  }
  const std::string text = scrivlane::bench::real_markdown(std::strtoull(argv[1], nullptr, 10));
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() ? 0 : 1;
}
