#include "core/doc.h"

#include <algorithm>
#include <optional>

namespace scrivlane {

namespace {

// Every edit must lie wholly at or after the end of the next one; all of the batch is checked
// for order before any edit is checked against the length.
std::optional<EditError> check_batch(std::span<const Edit> edits, std::uint64_t len) {
  for (std::size_t i = 1; i < edits.size(); ++i) {
    if (edits[i - 1].start < edits[i].end) return EditError{.kind = EditError::Kind::Unordered};
  }
  for (const Edit& edit : edits) {
    if (edit.start > edit.end || edit.end > len) {
      return EditError{.kind = EditError::Kind::OutOfRange, .start = edit.start, .end = edit.end, .len = len};
    }
  }
  return std::nullopt;
}

struct CharRange {
  std::size_t start = 0;
  std::size_t end = 0;
};

// Character ranges of the whole batch, taken from the text before the batch. An offset inside a
// surrogate pair rounds down, so an edit may reach one unit below its start; taken from the text
// as the batch changes it, the next edit's end could then fall into this edit's inserted text.
// Taken up front, the ranges never overlap, just as the UTF-16 ranges do not.
std::vector<CharRange> char_ranges(const Rope& rope, std::span<const Edit> edits) {
  std::vector<CharRange> ranges;
  ranges.reserve(edits.size());
  for (const Edit& edit : edits) ranges.push_back({rope.utf16_to_char(edit.start), rope.utf16_to_char(edit.end)});
  return ranges;
}

// Applies one edit; its new range is in the coordinates of the text right after it, where the
// inserted text starts at the same byte as the removed range did.
AppliedEdit apply_edit(Rope& rope, CharRange range, std::string_view insert) {
  const std::size_t start = rope.char_to_byte(range.start);
  const std::size_t end = rope.char_to_byte(range.end);
  rope.remove(range.start, range.end);
  rope.insert(range.start, insert);
  return {.old_start = start, .old_end = end, .new_start = start, .new_end = start + insert.size()};
}

// Shifts each new range by the growth of every edit before it in the document (the records run
// from the highest position down), then puts the list in ascending order. The running sum may
// dip below zero; unsigned wrap-around still gives the right, never negative, offsets.
void to_final_coordinates(std::vector<AppliedEdit>& applied) {
  std::size_t shift = 0;
  for (auto it = applied.rbegin(); it != applied.rend(); ++it) {
    it->new_start += shift;
    it->new_end += shift;
    shift += (it->new_end - it->new_start) - (it->old_end - it->old_start);
  }
  std::reverse(applied.begin(), applied.end());
}

}  // namespace

Doc::Doc(std::string_view text) : rope_(text) {}

Doc::Doc(Rope rope) : rope_(std::move(rope)) {}

Result<std::vector<AppliedEdit>, EditError> Doc::apply_edits(std::span<const Edit> edits) {
  if (std::optional<EditError> error = check_batch(edits, rope_.len_utf16())) return Err{*error};
  std::vector<AppliedEdit> applied;
  applied.reserve(edits.size());
  const std::vector<CharRange> ranges = char_ranges(rope_, edits);
  for (std::size_t i = 0; i < edits.size(); ++i) applied.push_back(apply_edit(rope_, ranges[i], edits[i].insert));
  to_final_coordinates(applied);
  return applied;
}

std::string Doc::text() const { return rope_.to_string(); }

}  // namespace scrivlane
