// A note saved over itself with save_document, each save against the stamp of the one before (as
// doc_save does): the temporary file, its full sync, the swap and the looks at the file it replaced.
// The folder is under TMPDIR, so the figure is that disk's.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "base/document_file.h"
#include "bench/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

// Arguments: the note's size, and whether it has a second name (a hard link), which is rewritten in
// place instead of swapped.
void BM_SaveDocument(benchmark::State& state) {
  const scrivlane::bench::ScratchFolder folder(state);
  if (folder.path.empty()) return;
  const fs::path path = folder.path / "note.md";
  std::string text;
  for (int line = 0; text.size() < static_cast<std::size_t>(state.range(0)); ++line) {
    text += "line " + std::to_string(line) + " of a note that is saved over and over\n";
  }
  text.resize(static_cast<std::size_t>(state.range(0)));
  auto saved = scrivlane::save_document(path, text, nullptr);
  if (state.range(1) != 0) fs::create_hard_link(path, folder.path / "other name.md");
  for (auto _ : state) {
    // One byte differs each time, as after a keystroke.
    text[text.size() / 2] = text[text.size() / 2] == 'a' ? 'b' : 'a';
    if (!saved) break;
    saved = scrivlane::save_document(path, text, &*saved);
  }
  if (!saved) state.SkipWithError(saved.error().message().c_str());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_SaveDocument)->ArgsProduct({{10 << 10, 1 << 20}, {0, 1}})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
