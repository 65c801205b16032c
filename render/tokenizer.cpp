/*
 * Tokenizes a code block one line at a time with begin/end, begin/while and match rules, keeping a
 * rule stack in the BlockTokenizer between lines. tokenize_line checks the line's length and UTF-8
 * and creates the root entry on the first line. It then hands the line to Run::tokenize_string,
 * which re-checks while conditions, then repeatedly takes the earliest match among the top rule's
 * patterns and the grammar's injections. Each match pushes or pops stack entries and emits tokens
 * through TokenSink. Capture groups get their own scopes or are retokenized by a nested rule,
 * scope names can be filled from captures, and end patterns from back-references. Nodes and
 * strings are appended to the tokenizer's deques, which keep element addresses, so pointers
 * between them stay valid while the block lives.
 */
#include "render/tokenizer.h"

#include <algorithm>
#include <climits>

namespace scrivlane::render {
namespace {

// A token is emitted only when its end lies past the previous one, so tokens keep strictly
// increasing ends. Among several produce calls for the same end, the first one's scopes win:
// produce(A, 5) then produce(B, 5) keeps only A.
struct TokenSink {
  std::vector<LineToken>& tokens;
  int last_end = 0;

  void produce(const ScopeNode* scopes, int pos) {
    if (last_end >= pos) return;
    tokens.push_back({pos, scopes});
    last_end = pos;
  }
};

// captures[0] spans the whole match, and the later entries span its groups.
struct Found {
  RuleId rule = no_rule;
  std::vector<CaptureSpan> captures;
};

// Lead bytes 0x80-0xC1 and 0xF5-0xFF are rejected at once. The min check rejects overlong forms,
// for example E0 80 80, whose code 0 is below 0x800.
bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    unsigned min = 0;
    unsigned code = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      extra = 1, min = 0x80, code = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2, min = 0x800, code = c & 0x0Fu;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3, min = 0x10000, code = c & 0x07u;
    } else {
      return false;
    }
    // The lead byte and its continuation bytes must all fit. With E2 82 as the last two bytes,
    // size - i is 2, which is not above extra 2, so the sequence is truncated.
    if (text.size() - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0u) != 0x80u) return false;
      code = (code << 6) | (next & 0x3Fu);
    }
    // Rejects code points above 0x10FFFF and UTF-16 surrogates.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

std::string_view capture_text(std::string_view line, const CaptureSpan& span) {
  // An unmatched group (negative start) and an empty span both give an empty view.
  if (span.start < 0 || span.end <= span.start) return {};
  return line.substr(static_cast<std::size_t>(span.start), static_cast<std::size_t>(span.end - span.start));
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Fills $N and ${N:/downcase} / ${N:/upcase} with the captured text, leading dots removed. A
// reference to a group the pattern does not have stays as written.
std::string replace_captures(std::string_view text, std::string_view line, const std::vector<CaptureSpan>& captures) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '$' && i + 1 < text.size()) {
      std::size_t j = i + 1;
      const bool braced = text[j] == '{';
      if (braced) ++j;
      const std::size_t digits_from = j;
      while (j < text.size() && is_digit(text[j])) ++j;
      int change_case = 0;
      // A reference needs at least one digit, so "$x" or "${}" falls through and is copied
      // character by character.
      bool ok = j > digits_from;
      if (ok && braced) {
        const std::string_view rest = text.substr(j);
        // A braced reference must close with one of the two case filters. A bare "${1}" is not
        // recognized and is copied literally.
        if (rest.starts_with(":/downcase}")) change_case = -1, j += 11;
        else if (rest.starts_with(":/upcase}")) change_case = 1, j += 9;
        else ok = false;
      }
      if (ok) {
        std::size_t index = 0;
        // The is_digit test stops before the filter, which j has already skipped. The clamp at
        // 2^20 keeps a long digit run from overflowing.
        for (std::size_t k = digits_from; k < j && is_digit(text[k]); ++k) index = std::min<std::size_t>(index * 10 + static_cast<std::size_t>(text[k] - '0'), 1u << 20);
        if (index < captures.size()) {
          std::string_view value = capture_text(line, captures[index]);
          while (value.starts_with('.')) value.remove_prefix(1);
          for (char c : value) {
            if (change_case < 0 && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (change_case > 0 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            out += c;
          }
        } else {
          // The whole reference, from "$" through the closing brace if any, is kept as written.
          out.append(text.substr(i, j - i));
        }
        i = j;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

// An end or while pattern with \N replaced by the (escaped) text of the begin match's group N.
std::string resolve_back_references(std::string_view source, std::string_view line, const std::vector<CaptureSpan>& captures) {
  std::string out;
  std::size_t i = 0;
  while (i < source.size()) {
    if (source[i] == '\\' && i + 1 < source.size() && is_digit(source[i + 1])) {
      std::size_t j = i + 1;
      std::size_t index = 0;
      while (j < source.size() && is_digit(source[j])) index = std::min<std::size_t>(index * 10 + static_cast<std::size_t>(source[j++] - '0'), 1u << 20);
      // A reference to a group the begin match lacks produces no text, unlike replace_captures,
      // which keeps it.
      if (index < captures.size()) {
        for (char c : capture_text(line, captures[index])) {
          // Regex metacharacters in the capture are escaped so the end pattern matches the text
          // literally, for example "a.b" becomes "a\.b".
          if (std::string_view("\\|([{}]).?*+^$").find(c) != std::string_view::npos) out += '\\';
          out += c;
        }
      }
      i = j;
      continue;
    }
    out += source[i++];
  }
  return out;
}

// One pass over one line: the block's tokenizer state together with the sink that collects this
// line's tokens.
struct Run {
  BlockTokenizer& t;
  TokenSink& sink;

  Grammar& grammar() { return t.grammar; }

  // Reading the thread's CPU time is a system call; the wall clock is cheap and never behind it,
  // so only a block past its budget by the wall clock reads the CPU time, which decides.
  bool over_budget() const {
    if (std::chrono::steady_clock::now() - t.wall_start <= t.budget) return false;
    // Time the grammar spent compiling patterns since the block began is subtracted, so compiling
    // does not eat into the block's budget.
    const auto compiling = t.grammar.compile_time - t.compile_time_at_start;
    return ThreadCpuClock::now() - t.start - compiling > t.budget;
  }

  const ScopeNode* push_scope(const ScopeNode* parent, std::string_view name) {
    // emplace_back on a deque keeps the addresses of earlier elements, so this pointer stays valid
    // as more nodes are added.
    return &t.scope_nodes.emplace_back(ScopeNode{parent, name});
  }

  // Each space-separated name becomes one more nested scope, leftmost outermost: "a b" pushes a,
  // then b under it. With npos as the end, substr takes the rest of the text.
  const ScopeNode* push_split(const ScopeNode* scopes, std::string_view names) {
    std::size_t from = 0;
    for (;;) {
      const std::size_t space = names.find(' ', from);
      scopes = push_scope(scopes, names.substr(from, space - from));
      if (space == std::string_view::npos) return scopes;
      from = space + 1;
    }
  }

  const ScopeNode* push_template(const ScopeNode* scopes, const std::optional<ScopeTemplate>& name, std::string_view line,
                                 const std::vector<CaptureSpan>& captures) {
    if (!name) return scopes;
    if (!name->has_captures) {
      for (const std::string& scope : name->scopes) scopes = push_scope(scopes, scope);
      return scopes;
    }
    // The filled name is stored in the tokenizer's strings deque because the new scope nodes hold
    // string_views into it.
    return push_split(scopes, t.strings.emplace_back(replace_captures(name->text, line, captures)));
  }

  StackNode* push(StackNode* parent, RuleId rule, int enter, int anchor, bool captured_eol, const std::string* end_rule,
                  const ScopeNode* name_scopes, const ScopeNode* content_scopes) {
    return &t.stack_nodes.emplace_back(
        StackNode{parent, rule, enter, anchor, captured_eol, end_rule, name_scopes, content_scopes});
  }

  // Rather than editing the node, a copy with the new content scopes is pushed under the same
  // parent. A node whose scopes already match is reused.
  StackNode* with_content_scopes(StackNode* node, const ScopeNode* content) {
    if (node->content_scopes == content) return node;
    return push(node->parent, node->rule, node->enter_pos, node->anchor_pos, node->begin_captured_eol, node->end_rule,
                node->name_scopes, content);
  }

  StackNode* with_end_rule(StackNode* node, std::string end_rule) {
    // The resolved pattern lives in the strings deque, and the node keeps a pointer to it. An
    // equal pattern reuses the node.
    if (node->end_rule != nullptr && *node->end_rule == end_rule) return node;
    StackNode* copy = push(node->parent, node->rule, node->enter_pos, node->anchor_pos, node->begin_captured_eol,
                           &t.strings.emplace_back(std::move(end_rule)), node->name_scopes, node->content_scopes);
    return copy;
  }

  static bool has_same_rule_as(const StackNode* before, const StackNode* pushed) {
    // Looks at the entries entered at the same position as the new one. Finding its rule there
    // means the push repeats without consuming text.
    for (const StackNode* node = before; node != nullptr && node->enter_pos == pushed->enter_pos; node = node->parent) {
      if (node->rule == pushed->rule) return true;
    }
    return false;
  }

  Result<bool, HighlightError> search(PatternList& list, std::string_view line, int pos, bool allow_a, bool allow_g,
                                      Found& found) {
    // find_next_match fills the shared scratch. The winning pattern index is mapped to its rule
    // id, and the captures are copied out because the next search reuses scratch.
    auto hit = find_next_match(*list.scanner, line, static_cast<std::size_t>(pos), allow_a, allow_g, t.scratch);
    if (!hit) return Err{hit.error()};
    if (!*hit) return false;
    found.rule = list.rule_ids[static_cast<std::size_t>(t.scratch.index)];
    found.captures = t.scratch.captures;
    return true;
  }

  Result<bool, HighlightError> match_rule(std::string_view line, bool first_line, int pos, StackNode* stack, int anchor,
                                          Found& found) {
    // The node's end_rule, which holds the resolved end pattern when back-references exist and is
    // null otherwise, goes to rule_scanner.
    auto list = rule_scanner(grammar(), rule_at(grammar(), stack->rule), stack->end_rule);
    if (!list) return Err{list.error()};
    return search(**list, line, pos, first_line, pos == anchor, found);
  }

  // Searches the grammar's injections that apply to the current scopes; the earliest match wins.
  Result<bool, HighlightError> match_injections(std::string_view line, bool first_line, int pos, StackNode* stack,
                                                int anchor, Found& found, bool& priority_match) {
    const std::vector<std::string_view> path = scope_path(stack->content_scopes);
    int best = INT_MAX;
    Found candidate;
    for (const Injection& injection : grammar().injections) {
      if (!scope_path_matches(injection.matcher, path)) continue;
      auto list = rule_scanner(grammar(), rule_at(grammar(), injection.rule), nullptr);
      if (!list) return Err{list.error()};
      auto hit = search(**list, line, pos, first_line, pos == anchor, candidate);
      if (!hit) return Err{hit.error()};
      if (!*hit) continue;
      // The start of the injection's whole match.
      const int start = candidate.captures[0].start;
      // On equal starts, the injection found first in grammar order is kept.
      if (start >= best) continue;
      best = start;
      found = candidate;
      // Records whether the winner may beat a normal rule match at the same start.
      priority_match = injection.priority == -1;
      // Matches start no earlier than pos, so a match at pos cannot be beaten.
      if (best == pos) break;
    }
    return best != INT_MAX;
  }

  Result<bool, HighlightError> match_rule_or_injections(std::string_view line, bool first_line, int pos, StackNode* stack,
                                                        int anchor, Found& found) {
    auto matched = match_rule(line, first_line, pos, stack, anchor, found);
    // Errors, and grammars without injections, return the rule's own result unchanged.
    if (!matched || grammar().injections.empty()) return matched;
    Found injected;
    bool priority_match = false;
    auto injected_hit = match_injections(line, first_line, pos, stack, anchor, injected, priority_match);
    if (!injected_hit) return Err{injected_hit.error()};
    if (!*injected_hit) return *matched;
    if (*matched) {
      const int rule_start = found.captures[0].start;
      const int injection_start = injected.captures[0].start;
      // The rule's match stays unless the injection starts earlier, or at the same offset with
      // priority -1. For example, a rule at 4 and a plain injection at 4 keep the rule.
      if (!(injection_start < rule_start || (priority_match && injection_start == rule_start))) return true;
    }
    found = std::move(injected);
    return true;
  }

  // locals is a stack of open capture scopes with their ends. A group starting at or after an open
  // one's end closes it first, so a group inside another gets its scope stacked on the outer one.
  Status<HighlightError> handle_captures(std::string_view line, bool first_line, StackNode* stack,
                                         const std::vector<RuleId>& rules, const std::vector<CaptureSpan>& captures) {
    if (rules.empty()) return Unit{};
    struct Local {
      const ScopeNode* scopes;
      int end;
    };
    std::vector<Local> locals;
    const int match_end = captures[0].end;
    const std::size_t count = std::min(rules.size(), captures.size());
    for (std::size_t i = 0; i < count; ++i) {
      // Groups with no capture rule, or that matched nothing, add no tokens.
      if (rules[i] == no_rule) continue;
      const CaptureSpan& capture = captures[i];
      if (capture.length() == 0) continue;
      // A group can start after the whole match only through a look-ahead. The walk stops there.
      if (capture.start > match_end) break;
      while (!locals.empty() && locals.back().end <= capture.start) {
        sink.produce(locals.back().scopes, locals.back().end);
        locals.pop_back();
      }
      // Text before the group keeps the enclosing scope: the innermost open group's scope, else
      // the node's content scopes.
      sink.produce(locals.empty() ? stack->content_scopes : locals.back().scopes, capture.start);
      const Rule& capture_rule = rule_at(grammar(), rules[i]);
      if (capture_rule.retokenize_captured_with != no_rule) {
        const ScopeNode* name_scopes = push_template(stack->content_scopes, capture_rule.name, line, captures);
        const ScopeNode* content_scopes = push_template(name_scopes, capture_rule.content_name, line, captures);
        // The nested entry starts at the capture, with anchor -1. Its returned stack is discarded,
        // so whatever its rules push ends with the capture.
        StackNode* nested = push(stack, capture_rule.retokenize_captured_with, capture.start, -1, false, nullptr,
                                 name_scopes, content_scopes);
        // The capture's text is tokenized on its own rules within the line as it stands up to
        // the capture's end: look-behinds still see what precedes it, as the grammars expect.
        auto done = tokenize_string(line.substr(0, static_cast<std::size_t>(capture.end)),
                                    first_line && capture.start == 0, capture.start, nested, false);
        if (!done) return Err{done.error()};
        continue;
      }
      if (capture_rule.name) {
        const ScopeNode* base = locals.empty() ? stack->content_scopes : locals.back().scopes;
        locals.push_back({push_template(base, capture_rule.name, line, captures), capture.end});
      }
    }
    // Groups still open close innermost first, each token ending at that group's end.
    while (!locals.empty()) {
      sink.produce(locals.back().scopes, locals.back().end);
      locals.pop_back();
    }
    return Unit{};
  }

  // The state after the while checks, handed back to tokenize_string.
  struct WhileOutcome {
    StackNode* stack;
    int pos;
    int anchor;
    bool first_line;
  };

  // At the start of a line every begin/while rule on the stack, outermost first, must match its
  // while pattern again; the first that does not is popped with everything above it.
  Result<WhileOutcome, HighlightError> check_while_conditions(std::string_view line, bool first_line, int pos,
                                                              StackNode* stack) {
    // The anchor is 0 only when the top entry's begin match reached the end of the previous line.
    // Otherwise -1 keeps pos == anchor false.
    WhileOutcome outcome{stack, pos, stack->begin_captured_eol ? 0 : -1, first_line};
    std::vector<StackNode*> while_nodes;
    // Collected innermost first and walked in reverse, so the outermost is tested first.
    for (StackNode* node = stack; node != nullptr; node = node->parent) {
      if (rule_at(grammar(), node->rule).kind == RuleKind::begin_while) while_nodes.push_back(node);
    }
    Found found;
    for (auto it = while_nodes.rbegin(); it != while_nodes.rend(); ++it) {
      StackNode* node = *it;
      Rule& rule = rule_at(grammar(), node->rule);
      auto list = while_scanner(grammar(), rule, node->end_rule);
      if (!list) return Err{list.error()};
      auto hit = search(**list, line, outcome.pos, outcome.first_line, outcome.pos == outcome.anchor, found);
      if (!hit) return Err{hit.error()};
      // Any result other than the while pattern itself counts as a failed condition.
      if (!*hit || found.rule != while_rule_id) {
        outcome.stack = node->parent;
        break;
      }
      if (!found.captures.empty()) {
        sink.produce(node->content_scopes, found.captures[0].start);
        // The while match's groups are scoped with the rule's end_captures.
        auto handled = handle_captures(line, outcome.first_line, node, rule.end_captures, found.captures);
        if (!handled) return Err{handled.error()};
        sink.produce(node->content_scopes, found.captures[0].end);
        // Later, inner conditions are searched after the text consumed by this one, and pos only
        // moves forward.
        outcome.anchor = found.captures[0].end;
        if (found.captures[0].end > outcome.pos) {
          outcome.pos = found.captures[0].end;
          outcome.first_line = false;
        }
      }
    }
    return outcome;
  }

  Result<StackNode*, HighlightError> tokenize_string(std::string_view line, bool first_line, int pos, StackNode* stack,
                                                     bool check_while) {
    const int line_length = static_cast<int>(line.size());
    // A value of -1 allows no anchor match until a begin match sets an anchor.
    int anchor = -1;
    if (check_while) {
      auto outcome = check_while_conditions(line, first_line, pos, stack);
      if (!outcome) return Err{outcome.error()};
      stack = outcome->stack;
      pos = outcome->pos;
      first_line = outcome->first_line;
      anchor = outcome->anchor;
    }
    Found found;
    for (;;) {
      // The budget is checked before every search, so a grammar that keeps matching fails with
      // too_slow instead of running on.
      if (over_budget()) return Err{HighlightError::too_slow};
      auto matched = match_rule_or_injections(line, first_line, pos, stack, anchor, found);
      if (!matched) return Err{matched.error()};
      // No match left: the rest of the line, newline included, takes the current content scopes.
      if (!*matched) {
        sink.produce(stack->content_scopes, line_length);
        return stack;
      }
      const std::vector<CaptureSpan>& captures = found.captures;
      const int match_start = captures[0].start;
      const int match_end = captures[0].end;
      const bool advanced = match_end > pos;
      if (found.rule == end_rule_id) {
        const Rule& popped_rule = rule_at(grammar(), stack->rule);
        sink.produce(stack->content_scopes, match_start);
        // The end text takes the name scopes, not content_name, so the node is swapped for a copy
        // with those scopes before its captures are handled.
        stack = with_content_scopes(stack, stack->name_scopes);
        auto handled = handle_captures(line, first_line, stack, popped_rule.end_captures, captures);
        if (!handled) return Err{handled.error()};
        sink.produce(stack->content_scopes, match_end);
        StackNode* popped = stack;
        stack = stack->parent;
        // The popped entry stored the anchor that was current when it was pushed, and that anchor
        // applies again.
        anchor = popped->anchor_pos;
        if (!advanced && popped->enter_pos == pos) {
          // Popped without advancing: the grammar would loop; keep the rule and end the line.
          stack = popped;
          sink.produce(stack->content_scopes, line_length);
          return stack;
        }
      } else {
        const Rule& rule = rule_at(grammar(), found.rule);
        sink.produce(stack->content_scopes, match_start);
        StackNode* before = stack;
        const ScopeNode* name_scopes = push_template(stack->content_scopes, rule.name, line, captures);
        // Content scopes start as the name scopes, so the begin captures do not get content_name.
        // begin_captured_eol records whether the begin match reached the line's end, which the
        // next line's while check reads.
        stack = push(stack, found.rule, pos, anchor, match_end == line_length, nullptr, name_scopes, name_scopes);
        if (rule.kind == RuleKind::begin_end || rule.kind == RuleKind::begin_while) {
          auto handled = handle_captures(line, first_line, stack, rule.captures, captures);
          if (!handled) return Err{handled.error()};
          sink.produce(stack->content_scopes, match_end);
          anchor = match_end;
          // content_name is applied only after the begin text has been tokenized.
          stack = with_content_scopes(stack, push_template(name_scopes, rule.content_name, line, captures));
          // Back-references in the end pattern are resolved against this begin match's captures.
          if (rule.end.has_back_references) stack = with_end_rule(stack, resolve_back_references(rule.end.source, line, captures));
          if (!advanced && has_same_rule_as(before, stack)) {
            // Pushed the same rule again without advancing: it would loop; end the line.
            stack = stack->parent;
            sink.produce(stack->content_scopes, line_length);
            return stack;
          }
        } else {
          // A match rule is pushed only so its captures are scoped under its name, then popped at
          // once.
          auto handled = handle_captures(line, first_line, stack, rule.captures, captures);
          if (!handled) return Err{handled.error()};
          sink.produce(stack->content_scopes, match_end);
          stack = stack->parent;
          if (!advanced) {
            // Matched nothing new and pushed nothing: end the line.
            if (stack->parent != nullptr) stack = stack->parent;
            sink.produce(stack->content_scopes, line_length);
            return stack;
          }
        }
      }
      // An empty match leaves pos and first_line as they were.
      if (match_end > pos) {
        pos = match_end;
        first_line = false;
      }
    }
  }
};

}  // namespace

void scope_path(const ScopeNode* scopes, std::vector<std::string_view>& out) {
  out.clear();
  // Collected innermost first, then reversed.
  for (const ScopeNode* node = scopes; node != nullptr; node = node->parent) out.push_back(node->name);
  std::reverse(out.begin(), out.end());
}

std::vector<std::string_view> scope_path(const ScopeNode* scopes) {
  std::vector<std::string_view> path;
  scope_path(scopes, path);
  return path;
}

Status<HighlightError> tokenize_line(BlockTokenizer& tokenizer, std::string_view line, std::vector<LineToken>& tokens) {
  // These checks come before tokens is cleared, so on these errors the caller's tokens are
  // untouched.
  if (line.size() > max_highlighted_line) return Err{HighlightError::line_too_long};
  if (!valid_utf8(line)) return Err{HighlightError::invalid_utf8};
  tokens.clear();
  TokenSink sink{tokens};
  Run run{tokenizer, sink};
  bool first_line = false;
  // A null stack marks the block's first line. The root entry is scoped by the root rule's name,
  // or "unknown" when it has none.
  if (tokenizer.stack == nullptr) {
    first_line = true;
    Grammar& grammar = tokenizer.grammar;
    const Rule& root = rule_at(grammar, grammar.root);
    const std::string_view root_name = root.name ? std::string_view(root.name->text) : std::string_view("unknown");
    const ScopeNode* root_scope = run.push_scope(nullptr, root_name);
    tokenizer.stack = run.push(nullptr, grammar.root, -1, -1, false, nullptr, root_scope, root_scope);
  } else {
    // Offsets from the previous line mean nothing on this one. Resetting them keeps loop checks
    // and anchors from comparing against stale positions.
    for (StackNode* node = tokenizer.stack; node != nullptr; node = node->parent) node->enter_pos = node->anchor_pos = -1;
  }
  auto stack = run.tokenize_string(line, first_line, 0, tokenizer.stack, true);
  if (!stack) return Err{stack.error()};
  // The stored stack is replaced only after the whole line succeeds.
  tokenizer.stack = *stack;
  return Unit{};
}

}  // namespace scrivlane::render
