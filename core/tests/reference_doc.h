#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/edit.h"

namespace scrivlane::testing {

// A naive document for checking the rope against: one element per character, every conversion
// a linear scan, and a batch applied by rebuilding the whole text in one ascending pass.
class ReferenceDoc {
 public:
  explicit ReferenceDoc(std::string_view utf8);

  std::string text() const;
  std::size_t len_bytes() const;
  std::size_t len_chars() const { return chars_.size(); }
  std::size_t len_utf16() const;
  std::size_t utf16_to_char(std::size_t utf16) const;
  std::size_t char_to_byte(std::size_t char_index) const;

  Result<std::vector<AppliedEdit>, EditError> apply_edits(std::span<const Edit> edits);

 private:
  std::u32string chars_;
};

}  // namespace scrivlane::testing
