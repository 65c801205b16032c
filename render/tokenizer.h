#pragma once

#include <chrono>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "render/grammar.h"
#include "render/highlight_error.h"
#include "render/thread_cpu_clock.h"

namespace scrivlane::render {

// One scope of a scope path; the path runs from the innermost scope through `parent` to the root.
struct ScopeNode {
  const ScopeNode* parent = nullptr;
  std::string_view name;
};

// A token of a line: it runs from the previous token's end (or 0) to `end`, a byte offset.
struct LineToken {
  int end = 0;
  const ScopeNode* scopes = nullptr;
};

// One entry of the rule stack carried from line to line.
struct StackNode {
  StackNode* parent = nullptr;
  RuleId rule = no_rule;
  int enter_pos = -1;
  int anchor_pos = -1;
  bool begin_captured_eol = false;
  const std::string* end_rule = nullptr;  // the end or while pattern with resolved back-references
  const ScopeNode* name_scopes = nullptr;
  const ScopeNode* content_scopes = nullptr;
};

// Lines longer than this (in bytes) are not highlighted: one huge minified line costs too much.
inline constexpr std::size_t max_highlighted_line = 20'000;

// The time a block may take: far above what real code needs (well under a millisecond a line).
inline constexpr std::chrono::milliseconds block_time_base{250};
inline constexpr std::chrono::milliseconds block_time_per_line{5};

// The tokenizer state of one code block. Everything it allocates lives as long as it does.
struct BlockTokenizer {
  explicit BlockTokenizer(Grammar& g) : grammar(g) {}

  Grammar& grammar;  // held by this block alone (a lease) while tokenizing
  // Tokenizing fails once it has taken more CPU time than this, compiling aside: the retry
  // limits bound each search, this bounds the block.
  ThreadCpuClock::duration budget = ThreadCpuClock::duration::max();
  ThreadCpuClock::time_point start = ThreadCpuClock::now();
  std::chrono::steady_clock::time_point wall_start = std::chrono::steady_clock::now();
  ThreadCpuClock::duration compile_time_at_start = grammar.compile_time;
  StackNode* stack = nullptr;
  std::deque<StackNode> stack_nodes;
  std::deque<ScopeNode> scope_nodes;
  std::deque<std::string> strings;
  ScannerMatch scratch;
};

// Tokenizes the next line of the block. `line` must end with its "\n" (add one to a last line
// without). The tokens cover the whole line, newline included.
Status<HighlightError> tokenize_line(BlockTokenizer& tokenizer, std::string_view line, std::vector<LineToken>& tokens);

// The scope names of a path, outermost first (into `out`, whose capacity is reused).
void scope_path(const ScopeNode* scopes, std::vector<std::string_view>& out);
std::vector<std::string_view> scope_path(const ScopeNode* scopes);

}  // namespace scrivlane::render
