// vault_list's work on a workspace of 2,000 notes in 100 folders (capped at 2,000 entries): the
// walk, the sort and the JSON.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/vault/listing.h"
#include "bench/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

void BM_VaultList(benchmark::State& state) {
  const scrivlane::bench::ScratchFolder scratch(state);
  // The constructor has already marked the benchmark skipped, and returning keeps the notes from
  // being written to relative paths under the current folder.
  if (scratch.path.empty()) return;
  const fs::path& root = scratch.path;
  // Setup runs once, outside the timed loop: 100 folders of 20 one-line notes, 2,000 files.
  for (int folder = 0; folder < 100; ++folder) {
    const fs::path path = root / ("folder " + std::to_string(folder));
    fs::create_directories(path);
    for (int note = 0; note < 20; ++note) std::ofstream(path / ("note " + std::to_string(note) + ".md")) << "# x\n";
  }
  std::size_t entries = 0;
  for (auto _ : state) {
    const auto notes = scrivlane::vault::list_workspace(root);
    entries = notes.size();
    // The JSON is built inside the loop so its cost is timed, and DoNotOptimize keeps it from
    // being discarded.
    benchmark::DoNotOptimize(scrivlane::vault::notes_json(notes));
  }
  // Taken from the last iteration: how many notes the listing returned.
  state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(BM_VaultList)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
