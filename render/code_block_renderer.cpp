/*
 * Turns a code block into HTML with the process-wide grammar and theme sets, which the constructor
 * only points at.
 */
#include "render/code_block_renderer.h"

#include "render/grammar_set.h"
#include "render/html_escape.h"
#include "render/html_generator.h"

namespace scrivlane::render {

CodeBlockRenderer::CodeBlockRenderer() : syntaxes(&syntax_set()), themes(&theme_set()) {}

std::string CodeBlockRenderer::highlight_block(std::string_view language, std::string_view code) const {
  const GrammarEntry* grammar = find_grammar_by_token(*syntaxes, language);
  std::string out;
  // Spans make the HTML several times the code; this saves most of the regrowth.
  out.reserve(code.size() * 4 + language.size() + 64);
  out += "<pre class=\"";
  if (!language.empty()) {
    out += "language-";
    append_escaped(out, language);
    out += ' ';
  }
  out += "code-block\"><code>";
  // When highlighting fails, everything written so far is discarded and the code comes back
  // escaped, in a bare pre with no language class.
  if (!append_highlighted_html(*syntaxes, grammar, code, out)) {
    out.clear();
    out += "<pre><code>";
    append_escaped(out, code);
    out += "</code></pre>\n";
    return out;
  }
  out += "</code></pre>\n";
  return out;
}

}  // namespace scrivlane::render
