/*
 * Makes the scratch folder with mkdtemp and removes it recursively on destruction, ignoring any
 * error from the removal.
 */
#include "bench/scratch_folder.h"

#include <stdlib.h>

#include <string>
#include <system_error>

namespace scrivlane::bench {

ScratchFolder::ScratchFolder(benchmark::State& state) {
  std::string pattern = (std::filesystem::temp_directory_path() / "scrivlane-bench-XXXXXX").string();
  // mkdtemp overwrites the six X's in the buffer, so afterwards pattern holds the created folder's
  // name.
  if (::mkdtemp(pattern.data()) == nullptr) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  path = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  if (!path.empty()) std::filesystem::remove_all(path, ignored);
}

}  // namespace scrivlane::bench
