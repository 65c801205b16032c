#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/edit.h"
#include "core/rope.h"

namespace scrivlane {

// The text of one open document, and its only owner: the block model reads it through `rope()` for
// the length of a call and keeps no copy. It changes only through apply_edits.
class Doc {
 public:
  explicit Doc(std::string_view text = {});
  explicit Doc(Rope rope);

  // Checks the whole batch (descending, non-overlapping, within the UTF-16 length), then applies it.
  // Returns the applied edits in ascending document order; a refused batch changes nothing.
  Result<std::vector<AppliedEdit>, EditError> apply_edits(std::span<const Edit> edits);

  // The whole text, concatenated from the rope's chunks: for saving and opening, never per keystroke.
  std::string text() const;

  const Rope& rope() const { return rope_; }

 private:
  Rope rope_;
};

}  // namespace scrivlane
