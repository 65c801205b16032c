/*
 * Turns a root grammar's JSON into a table of numbered rules and builds their scanners on demand.
 * compile_grammar runs a Compiler over the root. The Compiler memoizes each JSON rule by address,
 * follows $self, $base and #name includes through nested repositories, and leaves includes of
 * other grammars as deferred rules. collect_patterns later flattens include-only rules into a
 * PatternList, resolving deferred includes the first time it reaches them. rule_scanner and
 * while_scanner reuse a rule's cached list, compile its scanner once, swap in a back-referencing
 * end or while pattern per call, and charge that work to the grammar's compile time.
 */
#include "render/grammar.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <nlohmann/json.hpp>

#include "render/grammar_set.h"

namespace scrivlane::render {
namespace {

using nlohmann::json;

using Repository = RuleRepository;

// Where a rule is compiled: its grammar ($self), the root grammar ($base) and its repository.
struct Context {
  const json* self = nullptr;
  const json* base = nullptr;
  const Repository* repository = nullptr;
};

// Null both when the value is not an object and when the key is absent, so callers can probe
// arrays, strings or null without checking the type first.
const json* member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A missing key and a non-string value both yield the empty string, and callers treat empty as
// absent: a "match" of "" does not make a match rule.
std::string string_member(const json& object, const char* key) {
  const json* value = member(object, key);
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

// True for $ followed by a digit, or for ${digits:/downcase} and ${digits:/upcase}. "entity.$1"
// and "${2:/upcase}" count, while "${:/upcase}" and "$x" do not, because at least one digit must
// follow.
bool has_capture_reference(std::string_view text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '$') continue;
    if (text[i + 1] >= '0' && text[i + 1] <= '9') return true;
    if (text[i + 1] == '{') {
      std::size_t j = i + 2;
      while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
      if (j > i + 2 && (text.substr(j).starts_with(":/downcase}") || text.substr(j).starts_with(":/upcase}"))) return true;
    }
  }
  return false;
}

// Splits at each single space, so "a.b c.d" gives {"a.b", "c.d"}.
std::vector<std::string> split_scopes(std::string_view text) {
  std::vector<std::string> scopes;
  std::size_t from = 0;
  for (;;) {
    const std::size_t space = text.find(' ', from);
    // Once no space is left, space is npos and substr clamps the count, so the last piece runs to
    // the end of the text.
    scopes.emplace_back(text.substr(from, space - from));
    if (space == std::string_view::npos) return scopes;
    from = space + 1;
  }
}

// Empty or non-string text gives no template. Scopes are split ahead of time only when the text
// has no capture references; otherwise only the text is kept.
std::optional<ScopeTemplate> scope_template(const json& raw, const char* key) {
  std::string text = string_member(raw, key);
  if (text.empty()) return std::nullopt;
  ScopeTemplate result;
  result.has_captures = has_capture_reference(text);
  if (!result.has_captures) result.scopes = split_scopes(text);
  result.text = std::move(text);
  return result;
}

// \z becomes "$(?!\n)(?<!\n)": the end of the text proper, before the line's own newline.
RegexSource regex_source(std::string text) {
  std::string rewritten;
  std::size_t copied = 0;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '\\') continue;
    if (text[i + 1] == 'z') {
      rewritten.append(text, copied, i - copied).append("$(?!\\n)(?<!\\n)");
      copied = i + 2;
    }
    // Skips the escaped character, so in \\z the second backslash never starts an escape, while
    // a\zb becomes a$(?!\n)(?<!\n)b.
    ++i;
  }
  // The rewritten text is used only when some \z was replaced; otherwise copied stays 0 and the
  // input is returned unchanged.
  if (copied > 0) text = rewritten.append(text, copied, std::string::npos);
  bool back_references = false;
  // Scans the final text: any backslash directly before a digit marks the pattern as having
  // back-references.
  for (std::size_t i = 0; i + 1 < text.size() && !back_references; ++i) {
    back_references = text[i] == '\\' && text[i + 1] >= '0' && text[i + 1] <= '9';
  }
  return {std::move(text), back_references};
}

// Holds the set for lookups across grammars, and the grammar whose rule table, repositories and
// memo maps every compile step appends to.
struct Compiler {
  const GrammarSet& set;
  Grammar& grammar;

  // Ids are 1-based: the first rule gets id 1, which rule_at maps back to rules[0], so 0 stays
  // free for no_rule.
  Rule& new_rule(RuleKind kind) {
    Rule& rule = grammar.rules.emplace_back();
    rule.id = static_cast<RuleId>(grammar.rules.size());
    rule.kind = kind;
    return rule;
  }

  // Only an object adds a repository level; anything else reuses the outer chain. Levels live in a
  // deque, so outer pointers to earlier levels stay valid as more are added.
  const Repository* with_repository(const json* object, const Repository* outer) {
    if (object == nullptr || !object->is_object()) return outer;
    return &grammar.repositories.emplace_back(Repository{object, outer});
  }

  // A grammar's top repository has no outer level, so names in one grammar never reach into
  // another grammar's repository.
  Context context_of_grammar(const json& raw, const json* base) {
    return {&raw, base, with_repository(member(raw, "repository"), nullptr)};
  }

  // Walks the repositories innermost first and returns the first hit, so an inner name hides an
  // outer one. Returns null when no level has the name.
  const json* lookup(const Context& context, const std::string& name) {
    if (name == "$self") return context.self;
    if (name == "$base") return context.base;
    for (const Repository* repo = context.repository; repo != nullptr; repo = repo->outer) {
      if (const json* found = member(*repo->object, name.c_str())) return found;
    }
    return nullptr;
  }

  // Compiles a raw rule once per root grammar; a grammar's top object stands for its $self rule.
  RuleId compile(const json& raw, Context context) {
    // Keyed by the JSON object's address: the same object reached twice yields one rule, while an
    // equal object elsewhere compiles separately.
    if (const auto it = grammar.rule_of_raw.find(&raw); it != grammar.rule_of_raw.end()) return it->second;
    // The grammar's top object never becomes a begin rule, so it compiles as an include-only rule
    // over its patterns.
    const bool grammar_top = &raw == context.self;
    RuleKind kind = RuleKind::include_only;
    if (!string_member(raw, "match").empty()) kind = RuleKind::match;
    else if (member(raw, "begin") != nullptr && !grammar_top) {
      kind = string_member(raw, "while").empty() ? RuleKind::begin_end : RuleKind::begin_while;
    }
    // Registered before its parts compile, so that rules that include each other end. The rule
    // table is a deque: this reference stays valid while sub-rules are added.
    Rule& rule = new_rule(kind);
    const RuleId id = rule.id;
    grammar.rule_of_raw.emplace(&raw, id);
    // The top rule takes scopeName as its name and keeps only its patterns; its repository is
    // already in the context.
    if (grammar_top) {
      rule.name = scope_template(raw, "scopeName");
      set_patterns(rule, member(raw, "patterns"), context);
      return id;
    }
    rule.name = scope_template(raw, "name");
    // Only begin rules read contentName, because a match rule has no content between two matches.
    if (kind != RuleKind::match) rule.content_name = scope_template(raw, "contentName");
    const json* captures = member(raw, "captures");
    switch (kind) {
      case RuleKind::match:
        rule.begin = regex_source(string_member(raw, "match"));
        rule.captures = compile_captures(captures, context);
        break;
      case RuleKind::include_only: {
        // The rule's own repository wraps the current chain, and only its patterns see it.
        context.repository = with_repository(member(raw, "repository"), context.repository);
        json synthetic;
        const json* patterns = member(raw, "patterns");
        // A bare {"include": x} becomes a one-element patterns list, so it goes through the same
        // include path as an include inside a list.
        if (patterns == nullptr && member(raw, "include") != nullptr) {
          synthetic = json::array({json{{"include", raw.at("include")}}});
          patterns = &synthetic;
        }
        set_patterns(rule, patterns, context);
        break;
      }
      case RuleKind::begin_end:
      case RuleKind::begin_while: {
        const bool is_while = kind == RuleKind::begin_while;
        rule.begin = regex_source(string_member(raw, "begin"));
        rule.end = regex_source(string_member(raw, is_while ? "while" : "end"));
        const json* flag = member(raw, "applyEndPatternLast");
        // True only for a boolean true or a non-zero number; strings and other values count as
        // false.
        rule.apply_end_pattern_last =
            flag != nullptr && (flag->is_boolean() ? flag->get<bool>() : flag->is_number() && flag->get<double>() != 0);
        const json* begin_captures = member(raw, "beginCaptures");
        const json* end_captures = member(raw, is_while ? "whileCaptures" : "endCaptures");
        // beginCaptures and endCaptures (or whileCaptures) each fall back to captures when absent,
        // so a plain captures applies to both ends.
        rule.captures = compile_captures(begin_captures != nullptr ? begin_captures : captures, context);
        rule.end_captures = compile_captures(end_captures != nullptr ? end_captures : captures, context);
        set_patterns(rule, member(raw, "patterns"), context);
        break;
      }
      case RuleKind::capture:
        break;
    }
    return id;
  }

  // Accepts an object keyed by group number, or an array, whose items() keys are its indexes as
  // strings. Keys that fail to parse or fall outside 0..1000 are skipped. Gaps stay no_rule, so
  // {"2": ...} gives [no_rule, no_rule, id].
  std::vector<RuleId> compile_captures(const json* captures, const Context& context) {
    std::vector<RuleId> result;
    if (captures == nullptr || (!captures->is_object() && !captures->is_array())) return result;
    for (const auto& [key, value] : captures->items()) {
      int index = 0;
      const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), index);
      if (error != std::errc{} || index < 0 || index > 1000) continue;
      if (static_cast<std::size_t>(index) >= result.size()) result.resize(static_cast<std::size_t>(index) + 1, no_rule);
      RuleId retokenize = no_rule;
      // A capture with its own patterns compiles as an include-only rule over them, so the
      // captured text can be tokenized again.
      if (member(value, "patterns") != nullptr) retokenize = compile(value, context);
      // A new capture rule is made on every call; unlike compile's results, these are not
      // memoized.
      Rule& capture = new_rule(RuleKind::capture);
      capture.name = scope_template(value, "name");
      capture.content_name = scope_template(value, "contentName");
      capture.retokenize_captured_with = retokenize;
      result[static_cast<std::size_t>(index)] = capture.id;
    }
    return result;
  }

  RuleId compile_include(const std::string& include, const Context& context) {
    if (include == "$self" || include == "$base") {
      const json* target = lookup(context, include);
      // $self compiles in the current grammar's context; $base switches to the root grammar's
      // context so that its repository names resolve.
      return target == nullptr ? no_rule : compile(*target, include == "$self" ? context : base_context(context));
    }
    // #name searches only the repository chain visible here. An unknown name yields no_rule, which
    // set_patterns counts as missing.
    if (include.starts_with('#')) {
      const json* target = lookup(context, include.substr(1));
      return target == nullptr ? no_rule : compile(*target, context);
    }
    // Any other include names a grammar by scope, with an optional #rule. An unknown scope drops
    // the include. A known one becomes one deferred rule per distinct include string, shared by
    // every later use of that string.
    const std::size_t hash = include.find('#');
    const GrammarEntry* entry = find_grammar_by_scope(set, include.substr(0, hash));
    if (entry == nullptr) return no_rule;
    if (const auto it = grammar.deferred_includes.find(include); it != grammar.deferred_includes.end()) return it->second;
    Rule& deferred = new_rule(RuleKind::include_only);
    deferred.deferred_grammar = entry;
    if (hash != std::string::npos) deferred.deferred_rule = include.substr(hash + 1);
    grammar.deferred_includes.emplace(include, deferred.id);
    return deferred.id;
  }

  // Compiles what a deferred include names and makes it the include's only pattern.
  void resolve_deferred(Rule& include) {
    const json& external = raw_grammar(*include.deferred_grammar);
    // The external grammar's $base stays the root grammar's JSON, so $base includes inside it lead
    // back to the block's language.
    const Context context = context_of_grammar(external, grammar.base);
    RuleId target = no_rule;
    if (include.deferred_rule.empty()) {
      target = compile(external, context);
    } else if (const json* repository = member(external, "repository")) {
      if (const json* raw = member(*repository, include.deferred_rule.c_str())) target = compile(*raw, context);
    }
    // Clearing deferred_grammar makes resolution happen only once; later collections walk the
    // patterns directly.
    include.deferred_grammar = nullptr;
    include.patterns.clear();
    // A target that compiled to an empty container is dropped as well, which leaves the include
    // marked missing and itself empty.
    if (target != no_rule && !is_empty_container(rule_at(grammar, target))) include.patterns.push_back(target);
    include.has_missing_patterns = include.patterns.empty();
  }

  // Only a container that lost every pattern it was given counts. A begin/end rule that lists no
  // patterns keeps has_missing_patterns false and stays. A rule still being compiled also counts
  // as non-empty, since its flag is set only after its patterns.
  static bool is_empty_container(const Rule& rule) {
    return rule.kind != RuleKind::match && rule.kind != RuleKind::capture && rule.has_missing_patterns &&
           rule.patterns.empty();
  }

  // The context in which the root grammar's own rules compile.
  Context base_context(const Context& context) {
    // Inside the root grammar, the current context and any inner repositories are kept; otherwise
    // the root's top repository is used.
    if (context.self == context.base) return context;
    return context_of_grammar(*context.base, context.base);
  }

  // given counts every listed entry. A non-string include, an include that names nothing, or one
  // that leads to an empty container therefore sets has_missing_patterns. With 3 entries and 1
  // dropped, patterns holds 2 and the flag is true, but the rule is not empty.
  void set_patterns(Rule& rule, const json* patterns, const Context& context) {
    std::vector<RuleId> compiled;
    std::size_t given = 0;
    if (patterns != nullptr && patterns->is_array()) {
      given = patterns->size();
      for (const json& pattern : *patterns) {
        const json* include = member(pattern, "include");
        const RuleId sub = include != nullptr ? (include->is_string() ? compile_include(include->get<std::string>(), context) : no_rule)
                                              : compile(pattern, context);
        if (sub != no_rule && !is_empty_container(rule_at(grammar, sub))) compiled.push_back(sub);
      }
    }
    rule.has_missing_patterns = compiled.size() != given;
    rule.patterns = std::move(compiled);
  }
};

// Sub-rules that are only lists of includes are flattened; a cycle of them would never end.
constexpr int max_include_depth = 256;

// Appends, in order, the begin or match pattern of each reachable match or begin rule, expanding
// include-only rules in place. Capture rules add nothing. Past the depth limit, a branch is cut
// off without an error.
void collect_patterns(Grammar& grammar, Rule& rule, PatternList& out, int depth) {
  switch (rule.kind) {
    case RuleKind::match:
    case RuleKind::begin_end:
    case RuleKind::begin_while:
      out.sources.push_back(rule.begin.source);
      out.rule_ids.push_back(rule.id);
      break;
    case RuleKind::include_only:
      if (depth >= max_include_depth) return;
      // Resolving can add rules; the deque keeps `rule` and every other reference valid while it
      // grows.
      if (rule.deferred_grammar != nullptr) Compiler{*grammar.set, grammar}.resolve_deferred(rule);
      for (RuleId sub : rule.patterns) collect_patterns(grammar, rule_at(grammar, sub), out, depth + 1);
      break;
    case RuleKind::capture:
      break;
  }
}

// A list's end pattern is the scanner's own when it quotes the begin match (`resolved`).
Status<HighlightError> ensure_scanner(PatternList& list, const std::string& end_source, bool resolved) {
  if (!list.scanner) {
    // The end pattern is written into its slot only when the list is first compiled; later changes
    // go through replace_own_pattern.
    if (list.end_slot) list.sources[*list.end_slot] = end_source;
    std::vector<std::string_view> views(list.sources.begin(), list.sources.end());
    auto scanner = compile_scanner(views, resolved ? list.end_slot : std::nullopt);
    if (!scanner) return Err{scanner.error()};
    list.scanner.emplace(std::move(*scanner));
    list.end_source_in_scanner = end_source;
    return Unit{};
  }
  // When a later call brings a different end source, such as one quoting another begin match, only
  // that pattern is swapped instead of recompiling the whole list.
  if (list.end_slot && list.end_source_in_scanner != end_source) {
    auto replaced = replace_own_pattern(*list.scanner, end_source);
    if (!replaced) return replaced;
    list.end_source_in_scanner = end_source;
  }
  return Unit{};
}

}  // namespace

// Always builds a new instance; reusing idle instances is up to lease_root_grammar. The root JSON
// serves as both $self and $base here.
std::unique_ptr<Grammar> compile_grammar(const GrammarSet& set, const GrammarEntry& entry) {
  auto grammar = std::make_unique<Grammar>();
  grammar->set = &set;
  grammar->scope_name = entry.scope_name;
  const json& raw = raw_grammar(entry);
  grammar->base = &raw;
  Compiler compiler{set, *grammar};
  const Context context = compiler.context_of_grammar(raw, &raw);
  grammar->root = compiler.compile(raw, context);
  // One selector may yield several matchers, each with its own priority, and all of them point at
  // the same compiled rule.
  if (const json* injections = member(raw, "injections"); injections != nullptr && injections->is_object()) {
    for (const auto& [selector, rule] : injections->items()) {
      const RuleId id = compiler.compile(rule, context);
      for (PrioritizedMatcher& matcher : parse_scope_selector(selector)) {
        grammar->injections.push_back({std::move(matcher.matcher), matcher.priority, id});
      }
    }
    // Orders by ascending priority; stable_sort keeps JSON order among equal priorities.
    std::stable_sort(grammar->injections.begin(), grammar->injections.end(),
                     [](const Injection& a, const Injection& b) { return a.priority < b.priority; });
  }
  return grammar;
}

namespace {

// A list that has a scanner can be reused as is only when its end pattern cannot vary; with
// back-references, each call may bring a different end source.
bool ready_as_is(const std::unique_ptr<PatternList>& list, const Rule& rule) {
  return list && list->scanner && !rule.end.has_back_references;
}

// Runs a step that compiles, counting its time as the grammar's compile time.
template <class Step>
auto compiling(Grammar& grammar, Step step) {
  const auto begin = ThreadCpuClock::now();
  auto result = step();
  // The elapsed time is added whether the step succeeds or fails.
  grammar.compile_time += ThreadCpuClock::now() - begin;
  return result;
}

}  // namespace

Result<PatternList*, HighlightError> rule_scanner(Grammar& grammar, Rule& rule, const std::string* end_source) {
  // The cached path skips timing, so only building or updating a scanner is charged.
  if (ready_as_is(rule.compiled, rule)) return rule.compiled.get();
  return compiling(grammar, [&]() -> Result<PatternList*, HighlightError> { return build_rule_scanner(grammar, rule, end_source); });
}

Result<PatternList*, HighlightError> while_scanner(Grammar& grammar, Rule& rule, const std::string* while_source) {
  if (ready_as_is(rule.compiled_while, rule)) return rule.compiled_while.get();
  return compiling(grammar, [&]() -> Result<PatternList*, HighlightError> { return build_while_scanner(rule, while_source); });
}

Result<PatternList*, HighlightError> build_rule_scanner(Grammar& grammar, Rule& rule, const std::string* end_source) {
  if (!rule.compiled) {
    auto list = std::make_unique<PatternList>();
    if (rule.kind == RuleKind::begin_end || rule.kind == RuleKind::begin_while) {
      // A begin rule's own begin pattern is not searched inside it; its sub-rules start at depth
      // 1.
      for (RuleId sub : rule.patterns) collect_patterns(grammar, rule_at(grammar, sub), *list, 1);
    } else {
      // An include-only rule, such as the root, is flattened starting at depth 0.
      collect_patterns(grammar, rule, *list, 0);
    }
    if (rule.kind == RuleKind::begin_end) {
      // With sub-patterns [A, B], the end goes first as [end, A, B] with end_slot 0. With
      // applyEndPatternLast it goes last as [A, B, end] with end_slot 2. Either way its id is
      // end_rule_id.
      const std::size_t slot = rule.apply_end_pattern_last ? list->sources.size() : 0;
      list->sources.insert(list->sources.begin() + static_cast<std::ptrdiff_t>(slot), rule.end.source);
      list->rule_ids.insert(list->rule_ids.begin() + static_cast<std::ptrdiff_t>(slot), end_rule_id);
      list->end_slot = slot;
    }
    rule.compiled = std::move(list);
  }
  // A back-referencing end uses the caller's resolved source when one is given; otherwise the
  // rule's own text.
  const std::string& end = rule.end.has_back_references && end_source != nullptr ? *end_source : rule.end.source;
  // The end is resolved only for begin/end rules, because a begin/while rule's list has no end
  // slot.
  auto ready = ensure_scanner(*rule.compiled, end, rule.kind == RuleKind::begin_end && rule.end.has_back_references);
  if (!ready) return Err{ready.error()};
  return rule.compiled.get();
}

Result<PatternList*, HighlightError> build_while_scanner(Rule& rule, const std::string* while_source) {
  if (!rule.compiled_while) {
    auto list = std::make_unique<PatternList>();
    // A one-pattern list: the while pattern at slot 0, reported as while_rule_id.
    list->sources.push_back(rule.end.source);
    list->rule_ids.push_back(while_rule_id);
    list->end_slot = 0;
    rule.compiled_while = std::move(list);
  }
  const std::string& source = rule.end.has_back_references && while_source != nullptr ? *while_source : rule.end.source;
  auto ready = ensure_scanner(*rule.compiled_while, source, rule.end.has_back_references);
  if (!ready) return Err{ready.error()};
  return rule.compiled_while.get();
}

}  // namespace scrivlane::render
