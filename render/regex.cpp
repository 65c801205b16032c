#include "render/regex.h"

#include <oniguruma.h>

#include <mutex>

namespace scrivlane::render {
namespace {

// Bounds on backtracking: a pathological pattern fails the line instead of hanging the process.
constexpr unsigned long retry_limit_in_match = 1'000'000;
constexpr unsigned long retry_limit_in_search = 4'000'000;

void initialize_oniguruma() {
  static std::once_flag once;
  std::call_once(once, [] {
    OnigEncoding encodings[] = {ONIG_ENCODING_UTF8};
    onig_initialize(encodings, 1);
    onig_set_retry_limit_in_match(retry_limit_in_match);
    onig_set_retry_limit_in_search(retry_limit_in_search);
  });
}

Result<OnigRegex, HighlightError> compile_regex(std::string_view pattern) {
  OnigRegex regex = nullptr;
  OnigErrorInfo info{};
  const auto* begin = reinterpret_cast<const OnigUChar*>(pattern.data());
  if (onig_new(&regex, begin, begin + pattern.size(), ONIG_OPTION_CAPTURE_GROUP, ONIG_ENCODING_UTF8,
               ONIG_SYNTAX_ONIGURUMA, &info) != ONIG_NORMAL) {
    return Err{HighlightError::bad_regex};
  }
  return regex;
}

}  // namespace

Result<Scanner, HighlightError> compile_scanner(const std::vector<std::string_view>& patterns) {
  initialize_oniguruma();
  Scanner scanner;
  scanner.size = patterns.size();
  if (patterns.empty()) return scanner;
  std::vector<OnigRegex> regexes;
  regexes.reserve(patterns.size());
  const auto free_all = [&] {
    for (OnigRegex regex : regexes) onig_free(regex);
  };
  for (std::string_view pattern : patterns) {
    auto regex = compile_regex(pattern);
    if (!regex) {
      free_all();
      return Err{regex.error()};
    }
    regexes.push_back(*regex);
  }
  OnigRegSet* set = nullptr;
  if (onig_regset_new(&set, static_cast<int>(regexes.size()), regexes.data()) != ONIG_NORMAL) {
    free_all();
    return Err{HighlightError::bad_regex};
  }
  scanner.set = {set, onig_regset_free};
  return scanner;
}

Status<HighlightError> replace_pattern(Scanner& scanner, std::size_t at, std::string_view pattern) {
  auto regex = compile_regex(pattern);
  if (!regex) return Err{regex.error()};
  if (onig_regset_replace(scanner.set.get(), static_cast<int>(at), *regex) != ONIG_NORMAL) {
    onig_free(*regex);
    return Err{HighlightError::bad_regex};
  }
  return Unit{};
}

Result<bool, HighlightError> find_next_match(Scanner& scanner, std::string_view line, std::size_t pos,
                                             bool allow_a, bool allow_g, ScannerMatch& out) {
  if (scanner.size == 0) return false;
  const auto* str = reinterpret_cast<const OnigUChar*>(line.data());
  const auto* end = str + line.size();
  OnigOptionType options = ONIG_OPTION_NONE;
  if (!allow_a) options |= ONIG_OPTION_NOT_BEGIN_STRING;
  if (!allow_g) options |= ONIG_OPTION_NOT_BEGIN_POSITION;
  int match_pos = 0;
  const int index = onig_regset_search(scanner.set.get(), str, end, str + pos, end, ONIG_REGSET_POSITION_LEAD,
                                       options, &match_pos);
  if (index == ONIG_MISMATCH) return false;
  if (index < 0) return Err{HighlightError::search_failed};
  const OnigRegion* region = onig_regset_get_region(scanner.set.get(), index);
  out.index = index;
  out.captures.resize(static_cast<std::size_t>(region->num_regs));
  for (int i = 0; i < region->num_regs; ++i) out.captures[static_cast<std::size_t>(i)] = {region->beg[i], region->end[i]};
  return true;
}

}  // namespace scrivlane::render
