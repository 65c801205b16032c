#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "render/highlight_error.h"

struct OnigRegSetStruct;
struct re_pattern_buffer;

namespace scrivlane::render {

// Byte offsets of one capture group in the searched line; -1 for a group that did not take part.
struct CaptureSpan {
  int start = -1;
  int end = -1;
  int length() const { return end - start; }
};

struct ScannerMatch {
  int index = -1;  // which pattern matched
  std::vector<CaptureSpan> captures;
};

// A list of patterns searched together: the leftmost match wins, ties go to the earlier pattern.
// Patterns are compiled once per process and shared, except the one in `own_slot`: an end or
// while pattern that quotes text of the code (back-references), which the scanner owns.
struct Scanner {
  std::unique_ptr<OnigRegSetStruct, void (*)(OnigRegSetStruct*)> set{nullptr, nullptr};
  std::unique_ptr<re_pattern_buffer, void (*)(re_pattern_buffer*)> owned{nullptr, nullptr};
  std::size_t size = 0;
  std::optional<std::size_t> own_slot;
};

Result<Scanner, HighlightError> compile_scanner(const std::vector<std::string_view>& patterns,
                                                std::optional<std::size_t> own_slot);

// Puts a new pattern in the scanner's own slot.
Status<HighlightError> replace_own_pattern(Scanner& scanner, std::string_view pattern);

// Searches line[pos, end) of the whole line, so look-behinds see what comes before pos. \A only
// matches when allow_a and \G only at pos when allow_g.
Result<bool, HighlightError> find_next_match(Scanner& scanner, std::string_view line, std::size_t pos,
                                             bool allow_a, bool allow_g, ScannerMatch& out);

}  // namespace scrivlane::render
