#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace scrivlane::render {

// A parsed TextMate scope selector such as "L:text.html - (comment.block, meta.embedded)".
// Matches a scope path, outermost scope first.
struct ScopeMatcher {
  enum class Kind { names, negation, any_of, all_of };
  Kind kind = Kind::all_of;
  std::vector<std::string> names;        // names: each must match a scope of the path, in order
  std::vector<ScopeMatcher> children;    // negation: at most one; any_of / all_of: the parts
  bool negated_missing = false;          // a "-" with nothing after it never matches
};

// One comma-separated alternative of a selector with its priority: -1 for "L:", 1 for "R:", else 0.
struct PrioritizedMatcher {
  ScopeMatcher matcher;
  int priority = 0;
};

std::vector<PrioritizedMatcher> parse_scope_selector(std::string_view selector);
bool scope_path_matches(const ScopeMatcher& matcher, const std::vector<std::string_view>& path);

}  // namespace scrivlane::render
