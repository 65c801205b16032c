/*
 * Turns a block of code into HTML appended to `out`. With no grammar entry the whole code goes
 * into one "text.plain" span. Otherwise the root grammar is leased and the code is tokenized line
 * by line, and each token's text is written escaped. SpanWriter holds the output string and the
 * stack of scopes whose spans are still open, so neighbouring tokens that share outer scopes also
 * share their spans. finish must run last to close whatever is still open.
 */
#include "render/html_generator.h"

#include <algorithm>
#include <vector>

#include "render/grammar_set.h"
#include "render/html_escape.h"
#include "render/tokenizer.h"

namespace scrivlane::render {
namespace {

constexpr std::string_view class_prefix = "tok-";
constexpr std::string_view plain_text_scope = "text.plain";

// Each dot-separated part becomes one prefixed class, and empty parts are skipped:
// "entity.name.tag.css" gives class="tok-entity tok-name tok-tag tok-css", and "a..b" gives "tok-a
// tok-b". The `<=` lets the part after the last dot be handled.
void open_span(std::string& out, std::string_view scope) {
  out += "<span class=\"";
  bool first = true;
  std::size_t from = 0;
  while (from <= scope.size()) {
    std::size_t dot = scope.find('.', from);
    if (dot == std::string_view::npos) dot = scope.size();
    if (dot > from) {
      if (!first) out += ' ';
      out += class_prefix;
      append_escaped(out, scope.substr(from, dot - from));
      first = false;
    }
    from = dot + 1;
  }
  out += "\">";
}

// Keeps the open spans in step with the scope path of each token.
struct SpanWriter {
  std::string& out;
  std::vector<std::string_view> open;

  // Closes only the open spans past the longest shared prefix, comparing scopes by content. With
  // open [source.css, meta.rule] and path [source.css, entity.name], common is 1, so one </span>
  // is written and one entity.name span is opened.
  void write(const std::vector<std::string_view>& path, std::string_view text) {
    std::size_t common = 0;
    while (common < open.size() && common < path.size() && open[common] == path[common]) ++common;
    for (std::size_t i = open.size(); i > common; --i) out += "</span>";
    open.resize(common);
    for (std::size_t i = common; i < path.size(); ++i) {
      open_span(out, path[i]);
      open.push_back(path[i]);
    }
    append_escaped(out, text);
  }

  void finish() {
    for (std::size_t i = 0; i < open.size(); ++i) out += "</span>";
    open.clear();
  }
};

// Empty code writes no span at all.
void append_plain_html(std::string_view code, std::string& out) {
  SpanWriter writer{out, {}};
  if (!code.empty()) writer.write({plain_text_scope}, code);
  writer.finish();
}

}  // namespace

Status<HighlightError> append_highlighted_html(const GrammarSet& set, const GrammarEntry* entry, std::string_view code,
                                               std::string& out) {
  if (entry == nullptr) {
    append_plain_html(code, out);
    return Unit{};
  }
  const GrammarLease grammar = lease_root_grammar(set, *entry);
  BlockTokenizer tokenizer(*grammar);
  // One more line than there are newlines: "a\nb" counts 2, and so does "a\n".
  const auto lines = static_cast<long>(std::count(code.begin(), code.end(), '\n')) + 1;
  tokenizer.budget = block_time_base + block_time_per_line * lines;
  SpanWriter writer{out, {}};
  std::vector<LineToken> tokens;
  std::vector<std::string_view> path;
  std::string line;
  std::size_t from = 0;
  while (from < code.size()) {
    std::size_t newline = code.find('\n', from);
    // content_end includes the newline, so the text written for a line keeps its own '\n'.
    const std::size_t content_end = newline == std::string_view::npos ? code.size() : newline + 1;
    line.assign(code.substr(from, content_end - from));
    if (newline == std::string_view::npos) line += '\n';  // grammars expect every line to end with one
    auto tokenized = tokenize_line(tokenizer, line, tokens);
    if (!tokenized) return Err{tokenized.error()};
    int start = 0;
    // Length of the line's real text. The '\n' added for the last line lies past it, so token ends
    // are clipped here and the added newline is never written.
    const int emitted_end = static_cast<int>(content_end - from);
    for (const LineToken& token : tokens) {
      const int end = std::min(token.end, emitted_end);
      if (end > start) {
        scope_path(token.scopes, path);
        writer.write(path, std::string_view(line).substr(start, end - start));
      }
      // Uses the unclipped end, because tokens follow each other without gaps.
      start = token.end;
    }
    from = content_end;
  }
  writer.finish();
  return Unit{};
}

}  // namespace scrivlane::render
