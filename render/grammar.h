#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "render/regex.h"
#include "render/scope_selector.h"
#include "render/thread_cpu_clock.h"

namespace scrivlane::render {

struct GrammarSet;
struct GrammarEntry;

using RuleId = int;
inline constexpr RuleId no_rule = 0;
inline constexpr RuleId end_rule_id = -1;    // the scanner hit the end pattern of a begin/end rule
inline constexpr RuleId while_rule_id = -2;  // the scanner hit the while pattern of a begin/while rule

// A rule's name or contentName: one or more space-separated scopes, possibly with $N or
// ${N:/downcase} references to the captures of the rule's match.
struct ScopeTemplate {
  std::string text;
  bool has_captures = false;
  std::vector<std::string> scopes;  // the split text, used when it has no captures
};

struct RegexSource {
  std::string source;
  bool has_back_references = false;  // an end or while pattern that quotes the begin match
};

enum class RuleKind { match, include_only, begin_end, begin_while, capture };

// The patterns a rule searches for, ready for a scanner: its sub-rules' begin or match patterns,
// plus the end pattern (first, or last with applyEndPatternLast) of a begin/end rule.
struct PatternList {
  std::vector<std::string> sources;
  std::vector<RuleId> rule_ids;
  std::optional<std::size_t> end_slot;
  std::string end_source_in_scanner;
  std::optional<Scanner> scanner;
};

struct Rule {
  RuleId id = no_rule;
  RuleKind kind = RuleKind::include_only;
  std::optional<ScopeTemplate> name;
  std::optional<ScopeTemplate> content_name;
  RegexSource begin;  // the match pattern of a match rule
  RegexSource end;    // the while pattern of a begin/while rule
  bool apply_end_pattern_last = false;
  std::vector<RuleId> captures;  // match rule: captures; begin rules: begin captures
  std::vector<RuleId> end_captures;  // end or while captures
  std::vector<RuleId> patterns;
  bool has_missing_patterns = false;
  RuleId retokenize_captured_with = no_rule;  // capture rule with patterns of its own

  // An include of another grammar ("source.x" or "source.x#rule"), compiled on first use so that
  // a grammar that embeds many others (Markdown) only loads those a block needs.
  const GrammarEntry* deferred_grammar = nullptr;
  std::string deferred_rule;

  std::unique_ptr<PatternList> compiled;
  std::unique_ptr<PatternList> compiled_while;
};

// A rule's repository, inside the repositories of the rules around it (inner names win).
struct RuleRepository {
  const nlohmann::json* object = nullptr;
  const RuleRepository* outer = nullptr;
};

struct Injection {
  ScopeMatcher matcher;
  int priority = 0;
  RuleId rule = no_rule;
};

// The rules of one grammar as the root of a code block, with the grammars it includes compiled
// into the same rule table. Rules compile on creation; their regexes on first use. One block at a
// time: scanners keep per-search state (see lease_root_grammar).
struct Grammar {
  const GrammarSet* set = nullptr;
  std::string scope_name;
  std::deque<Rule> rules;  // rule n is rules[n - 1]
  std::unordered_map<const nlohmann::json*, RuleId> rule_of_raw;
  std::unordered_map<std::string, RuleId> deferred_includes;
  std::deque<RuleRepository> repositories;
  const nlohmann::json* base = nullptr;  // the root grammar's JSON, what "$base" names
  // Time spent compiling rules and regexes; a block's time budget leaves it out.
  ThreadCpuClock::duration compile_time{};
  RuleId root = no_rule;
  std::vector<Injection> injections;  // sorted by priority
};

std::unique_ptr<Grammar> compile_grammar(const GrammarSet& set, const GrammarEntry& entry);

inline Rule& rule_at(Grammar& grammar, RuleId id) { return grammar.rules[static_cast<std::size_t>(id - 1)]; }

// The scanner of a rule's patterns; `end_source` replaces the end pattern when it has back-references.
Result<PatternList*, HighlightError> rule_scanner(Grammar& grammar, Rule& rule, const std::string* end_source);
// The scanner of a begin/while rule's while pattern.
Result<PatternList*, HighlightError> while_scanner(Grammar& grammar, Rule& rule, const std::string* while_source);

// The two above without the bookkeeping: they build or update the scanner.
Result<PatternList*, HighlightError> build_rule_scanner(Grammar& grammar, Rule& rule, const std::string* end_source);
Result<PatternList*, HighlightError> build_while_scanner(Rule& rule, const std::string* while_source);

}  // namespace scrivlane::render
