/*
 * Checks the selector parser and matcher together. A table pairs each selector with a scope path
 * and the expected result, and a selector matches when any of its comma-separated alternatives
 * matches. A second test checks that each alternative keeps its own priority mark and matches only
 * its own scope. The table covers prefix matching at dots, descendant order, negation,
 * parenthesised groups, priority marks and a long injection selector, plus the empty and lone-"-"
 * selectors.
 */
#include "render/scope_selector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace scrivlane::render {
namespace {

// Built from string literals, so the views stay valid for the whole test.
std::vector<std::string_view> path(std::initializer_list<std::string_view> scopes) { return scopes; }

TEST(ScopeSelector, MatchesScopePathsLikeTheGrammarsExpect) {
  // Priority "R:" over text.html, excluding block comments, embedded content and the tag meta
  // scopes.
  const std::string html_injection =
      "R:text.html - (comment.block, text.html meta.embedded, meta.tag.*.*.html, meta.tag.*.*.*.html)";
  const struct {
    std::string selector;
    std::vector<std::string_view> scopes;
    bool matches;
  } cases[] = {
      {"source.js", path({"source.js", "meta.block.js"}), true},
      {"source.js", path({"source.jsx"}), false},
      {"source", path({"source.js"}), true},
      {"source.js meta.block", path({"source.js", "string", "meta.block.js"}), true},
      {"source.js meta.block", path({"meta.block.js", "source.js"}), false},
      {"text.html - comment.block", path({"text.html.basic", "meta.tag.html"}), true},
      {"text.html - comment.block", path({"text.html.basic", "comment.block.html"}), false},
      {"(string | comment) meta", path({"source.c", "comment.line", "meta.x"}), true},
      {"(string | comment) meta", path({"source.c", "meta.x"}), false},
      {"L:meta.block.repeat.batchfile", path({"source.batchfile", "meta.block.repeat.batchfile"}), true},
      {html_injection, path({"text.html.basic", "meta.tag.structure.div.start.html"}), true},
      {html_injection, path({"text.html.basic"}), true},
      {html_injection, path({"text.html.basic", "meta.embedded.block.html", "source.js"}), false},
      {html_injection, path({"text.html.basic", "comment.block.html"}), false},
      {"-", path({"source.c"}), false},
      {"", path({"source.c"}), false},
  };
  for (const auto& c : cases) {
    const auto matchers = parse_scope_selector(c.selector);
    bool any = false;
    // A selector with no alternatives, as "" gives, leaves any false. A lone "-" parses to a
    // negation that never matches.
    for (const auto& m : matchers) any = any || scope_path_matches(m.matcher, c.scopes);
    EXPECT_EQ(any, c.matches) << c.selector;
  }
}

TEST(ScopeSelector, CommasSeparateAlternativesEachWithItsPriority) {
  // Three alternatives carry -1, 1 and 0, in the order they are written.
  const auto matchers = parse_scope_selector("L:source.a, R:source.b, source.c");
  ASSERT_EQ(matchers.size(), 3u);
  EXPECT_EQ(matchers[0].priority, -1);
  EXPECT_EQ(matchers[1].priority, 1);
  EXPECT_EQ(matchers[2].priority, 0);
  // Alternatives are matched separately: the "R:" one matches source.b and not source.a.
  EXPECT_TRUE(scope_path_matches(matchers[1].matcher, path({"source.b"})));
  EXPECT_FALSE(scope_path_matches(matchers[1].matcher, path({"source.a"})));
}

}  // namespace
}  // namespace scrivlane::render
