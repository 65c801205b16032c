/*
 * Parses scope selectors into a tree of ScopeMatcher values and tests scope paths against that
 * tree. tokenize splits the text into tokens. Parser then walks the tokens by recursive descent:
 * operand reads a negation, a parenthesised group or a run of names, and conjunction collects
 * operands. parse_scope_selector splits the top level at commas, each part with an optional "L:"
 * or "R:" mark. scope_path_matches evaluates the tree recursively, and a name matches a scope that
 * equals it or extends it at a dot.
 */
#include "render/scope_selector.h"

#include <algorithm>
#include <optional>

namespace scrivlane::render {
namespace {

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
// Dots and colons belong to names, so "text.html" and "meta.tag.html" each stay one token.
bool is_name_char(char c) { return is_word_char(c) || c == '.' || c == ':'; }

// Splits a selector into priority marks ("L:", "R:"), scope names and the operators , | - ( ).
std::vector<std::string> tokenize(std::string_view text) {
  std::vector<std::string> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    // A priority mark is recognised only where a token starts. Inside a name, a ':' is part of the
    // name.
    if ((c == 'L' || c == 'R') && i + 1 < text.size() && text[i + 1] == ':') {
      tokens.emplace_back(text.substr(i, 2));
      i += 2;
    } else if (is_name_char(c)) {
      std::size_t end = i + 1;
      while (end < text.size() && (is_name_char(text[end]) || text[end] == '-')) ++end;
      tokens.emplace_back(text.substr(i, end - i));
      i = end;
    } else if (c == ',' || c == '|' || c == '-' || c == '(' || c == ')') {
      tokens.emplace_back(1, c);
      ++i;
    } else {
      // Characters outside names and operators, such as spaces, only separate tokens.
      ++i;
    }
  }
  return tokens;
}

// True for any token holding at least one name character. Operator tokens never qualify, and
// neither does the end of input (null).
bool is_identifier(const std::string* token) {
  return token != nullptr && std::any_of(token->begin(), token->end(), is_name_char);
}

struct Parser {
  std::vector<std::string> tokens;
  std::size_t at = 0;

  const std::string* current() const { return at < tokens.size() ? &tokens[at] : nullptr; }
  bool current_is(std::string_view s) const { return current() != nullptr && *current() == s; }
  void next() { ++at; }

  // Returns nullopt on an operator it cannot start with or at the end of input, and that ends the
  // enclosing conjunction.
  std::optional<ScopeMatcher> operand() {
    if (current_is("-")) {
      next();
      ScopeMatcher negation{ScopeMatcher::Kind::negation, {}, {}, false};
      // With nothing after it, the "-" is recorded as negated_missing so that it never matches.
      if (auto inner = operand()) negation.children.push_back(std::move(*inner));
      else negation.negated_missing = true;
      return negation;
    }
    if (current_is("(")) {
      next();
      ScopeMatcher any{ScopeMatcher::Kind::any_of, {}, {}, false};
      for (;;) {
        any.children.push_back(conjunction());
        if (!current_is("|") && !current_is(",")) break;
        while (current_is("|") || current_is(",")) next();
      }
      // A missing ")" is tolerated, and the group simply ends at the end of input.
      if (current_is(")")) next();
      return any;
    }
    if (is_identifier(current())) {
      ScopeMatcher names{ScopeMatcher::Kind::names, {}, {}, false};
      // Consecutive names form one matcher, which reads as a sequence of descendant scopes.
      do {
        names.names.push_back(*current());
        next();
      } while (is_identifier(current()));
      return names;
    }
    return std::nullopt;
  }

  // A sequence of operands that must all match; an empty one matches everything.
  ScopeMatcher conjunction() {
    ScopeMatcher all{ScopeMatcher::Kind::all_of, {}, {}, false};
    while (auto part = operand()) all.children.push_back(std::move(*part));
    return all;
  }
};

bool scope_matches_name(std::string_view scope, std::string_view name) {
  // "source" matches "source.js" but not "sourcejs", and "source.js" does not match "source.jsx".
  return scope == name || (scope.size() > name.size() && scope.starts_with(name) && scope[name.size()] == '.');
}

bool names_match(const std::vector<std::string>& names, const std::vector<std::string_view>& path) {
  // Each name needs its own scope, so a path shorter than the name list cannot match.
  if (path.size() < names.size()) return false;
  std::size_t from = 0;
  // Each name is searched only after the scope that matched the previous one. For [source.js,
  // meta.block] against [source.js, string, meta.block.js], the first name takes index 0 and the
  // second takes index 2.
  return std::all_of(names.begin(), names.end(), [&](const std::string& name) {
    for (std::size_t i = from; i < path.size(); ++i) {
      if (scope_matches_name(path[i], name)) {
        from = i + 1;
        return true;
      }
    }
    return false;
  });
}

}  // namespace

std::vector<PrioritizedMatcher> parse_scope_selector(std::string_view selector) {
  Parser parser{tokenize(selector)};
  std::vector<PrioritizedMatcher> result;
  // An empty selector never enters the loop and returns no alternatives, so it matches nothing.
  while (parser.current() != nullptr) {
    int priority = 0;
    const std::string& token = *parser.current();
    if (token.size() == 2 && token[1] == ':') {
      // "L:" gives -1 and "R:" gives 1. Any other two-character token ending in ':' is consumed
      // with priority 0.
      priority = token[0] == 'R' ? 1 : token[0] == 'L' ? -1 : 0;
      parser.next();
    }
    result.push_back({parser.conjunction(), priority});
    // Only a comma at this level starts another alternative.
    if (!parser.current_is(",")) break;
    parser.next();
  }
  return result;
}

bool scope_path_matches(const ScopeMatcher& matcher, const std::vector<std::string_view>& path) {
  switch (matcher.kind) {
    case ScopeMatcher::Kind::names:
      return names_match(matcher.names, path);
    case ScopeMatcher::Kind::negation:
      // children.front() is read only when negated_missing is false, and that is exactly when the
      // parser pushed a child.
      return !matcher.negated_missing && !scope_path_matches(matcher.children.front(), path);
    case ScopeMatcher::Kind::any_of:
      return std::any_of(matcher.children.begin(), matcher.children.end(),
                         [&](const ScopeMatcher& m) { return scope_path_matches(m, path); });
    case ScopeMatcher::Kind::all_of:
      return std::all_of(matcher.children.begin(), matcher.children.end(),
                         [&](const ScopeMatcher& m) { return scope_path_matches(m, path); });
  }
  // Reached only by a value outside the enumerators.
  return false;
}

}  // namespace scrivlane::render
