#pragma once

#include <filesystem>

#include <benchmark/benchmark.h>

namespace scrivlane::bench {

// A fresh folder under the system's temporary folder (TMPDIR) for one benchmark's files, removed with
// everything in it at the end. When none can be made, `path` is empty and the benchmark is skipped
// with the reason.
struct ScratchFolder {
  explicit ScratchFolder(benchmark::State& state);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  std::filesystem::path path;
};

}  // namespace scrivlane::bench
