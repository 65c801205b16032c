#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace scrivlane::render {

struct Grammar;

// One embedded grammar. Its JSON is parsed, and its rules compiled, on first use only.
struct GrammarEntry {
  std::string name;
  std::string scope_name;
  std::vector<std::string> aliases;
  std::vector<std::string> extensions;
  std::string_view text;

  mutable std::once_flag parsed_once;
  mutable std::unique_ptr<nlohmann::json> raw;
  // Compiled instances no block is using. Scanners keep per-search state, so a block tokenizes on
  // an instance of its own: blocks of one language highlighted at once each take one, and the
  // instances stay here for the next blocks.
  mutable std::mutex idle_mutex;
  mutable std::vector<std::unique_ptr<Grammar>> idle;

  GrammarEntry();
  ~GrammarEntry();
};

struct GrammarSet {
  std::deque<GrammarEntry> grammars;
};

struct ThemeEntry {
  std::string name;
  std::unique_ptr<nlohmann::json> raw;
  ThemeEntry();
  ~ThemeEntry();
};

struct ThemeSet {
  std::deque<ThemeEntry> themes;
};

// The process-wide sets, loaded once from the embedded blob. A blob that does not load is a
// broken invariant: the process stops with the reason.
const GrammarSet& syntax_set();
const ThemeSet& theme_set();

// A language token of a code fence: first a file extension, then a grammar name or alias, both
// ignoring ASCII case; the last grammar that matches wins. Null when nothing matches.
const GrammarEntry* find_grammar_by_token(const GrammarSet& set, std::string_view token);
const GrammarEntry* find_grammar_by_scope(const GrammarSet& set, std::string_view scope_name);
const ThemeEntry* find_theme(const ThemeSet& set, std::string_view name);

const nlohmann::json& raw_grammar(const GrammarEntry& entry);

// Gives a leased grammar back to its entry's idle instances.
struct ReturnGrammar {
  const GrammarEntry* entry = nullptr;
  void operator()(Grammar* grammar) const;
};
using GrammarLease = std::unique_ptr<Grammar, ReturnGrammar>;

// The compiled rules of `entry` as the root grammar of a code block, for the caller alone until the
// lease is dropped: an idle instance, or a new one when every instance is in use.
GrammarLease lease_root_grammar(const GrammarSet& set, const GrammarEntry& entry);

}  // namespace scrivlane::render
