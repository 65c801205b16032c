#pragma once

namespace scrivlane::render {

// Why a line could not be highlighted; the block then falls back to plain escaped text.
enum class HighlightError {
  invalid_utf8,   // Oniguruma must not see malformed UTF-8
  line_too_long,  // a huge (minified) line is not worth the time
  bad_regex,      // a grammar pattern that Oniguruma rejects
  search_failed,  // the retry limit of a backtracking pattern, or another search error
  too_slow,       // the block ran past its time budget (patterns slow but under the retry limits)
};

}  // namespace scrivlane::render
