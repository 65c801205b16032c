#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "render/highlight_error.h"

struct OnigRegSetStruct;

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
struct Scanner {
  std::unique_ptr<OnigRegSetStruct, void (*)(OnigRegSetStruct*)> set{nullptr, nullptr};
  std::size_t size = 0;
};

Result<Scanner, HighlightError> compile_scanner(const std::vector<std::string_view>& patterns);

// Puts a new pattern in place of pattern `at` (an end pattern with resolved back-references).
Status<HighlightError> replace_pattern(Scanner& scanner, std::size_t at, std::string_view pattern);

// Searches line[pos, end) of the whole line, so look-behinds see what comes before pos. \A only
// matches when allow_a and \G only at pos when allow_g.
Result<bool, HighlightError> find_next_match(Scanner& scanner, std::string_view line, std::size_t pos,
                                             bool allow_a, bool allow_g, ScannerMatch& out);

}  // namespace scrivlane::render
