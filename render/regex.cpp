#include "render/regex.h"

#include <malloc.h>
#include <oniguruma.h>

#include <mutex>
#include <string>
#include <unordered_map>

namespace scrivlane::render {
namespace {

// Bounds on backtracking: a pathological pattern fails the line instead of hanging the process.
constexpr unsigned long retry_limit_in_match = 1'000'000;
constexpr unsigned long retry_limit_in_search = 4'000'000;
constexpr int heap_trim_threshold = 64 << 20;

void initialize_oniguruma() {
  static std::once_flag once;
  std::call_once(once, [] {
    OnigEncoding encodings[] = {ONIG_ENCODING_UTF8};
    onig_initialize(encodings, 1);
    onig_set_retry_limit_in_match(retry_limit_in_match);
    onig_set_retry_limit_in_search(retry_limit_in_search);
    // Every set search allocates and frees Oniguruma's backtracking stacks; with glibc's default
    // trim threshold each free hands the heap top back to the kernel and the next search faults
    // it in again, which costs more than the search itself on long rule lists.
    mallopt(M_TRIM_THRESHOLD, heap_trim_threshold);
  });
}

Result<OnigRegex, HighlightError> compile_uncached(std::string_view pattern) {
  OnigRegex regex = nullptr;
  OnigErrorInfo info{};
  const auto* begin = reinterpret_cast<const OnigUChar*>(pattern.data());
  if (onig_new(&regex, begin, begin + pattern.size(), ONIG_OPTION_CAPTURE_GROUP, ONIG_ENCODING_UTF8,
               ONIG_SYNTAX_ONIGURUMA, &info) != ONIG_NORMAL) {
    return Err{HighlightError::bad_regex};
  }
  return regex;
}

// Grammars repeat the same patterns in many rule lists (and across grammars), and compiling is
// the main cost of a cold start, so every distinct pattern is compiled once per process. A
// compiled regex is read-only while searching; scanners share them and never free them.
Result<OnigRegex, HighlightError> compile_regex(std::string_view pattern) {
  static std::mutex mutex;
  static auto* compiled = new std::unordered_map<std::string, OnigRegex>;
  std::lock_guard lock(mutex);
  auto [it, inserted] = compiled->try_emplace(std::string(pattern), nullptr);
  if (inserted) {
    auto regex = compile_uncached(pattern);
    if (regex) it->second = *regex;
  }
  if (it->second == nullptr) return Err{HighlightError::bad_regex};
  return it->second;
}

// Frees a set but not the shared regexes in it: removing an entry leaves its regex alone.
void free_set_keeping_regexes(OnigRegSetStruct* set) {
  for (int i = onig_regset_number_of_regex(set) - 1; i >= 0; --i) onig_regset_replace(set, i, nullptr);
  onig_regset_free(set);
}

}  // namespace

Result<Scanner, HighlightError> compile_scanner(const std::vector<std::string_view>& patterns,
                                                std::optional<std::size_t> own_slot) {
  initialize_oniguruma();
  Scanner scanner;
  scanner.size = patterns.size();
  scanner.own_slot = own_slot;
  if (patterns.empty()) return scanner;
  std::vector<OnigRegex> regexes;
  regexes.reserve(patterns.size());
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    const bool own = own_slot == i;
    auto regex = own ? compile_uncached(patterns[i]) : compile_regex(patterns[i]);
    if (!regex) return Err{regex.error()};
    if (own) scanner.owned = {*regex, onig_free};
    regexes.push_back(*regex);
  }
  OnigRegSet* set = nullptr;
  if (onig_regset_new(&set, static_cast<int>(regexes.size()), regexes.data()) != ONIG_NORMAL) {
    return Err{HighlightError::bad_regex};
  }
  scanner.set = {set, free_set_keeping_regexes};
  return scanner;
}

Status<HighlightError> replace_own_pattern(Scanner& scanner, std::string_view pattern) {
  auto regex = compile_uncached(pattern);
  if (!regex) return Err{regex.error()};
  if (onig_regset_replace(scanner.set.get(), static_cast<int>(*scanner.own_slot), *regex) != ONIG_NORMAL) {
    onig_free(*regex);
    return Err{HighlightError::bad_regex};
  }
  scanner.owned = {*regex, onig_free};  // frees the pattern it replaced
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
