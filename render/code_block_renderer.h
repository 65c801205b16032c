#pragma once

#include <string>
#include <string_view>

namespace scrivlane::render {

struct GrammarSet;
struct ThemeSet;

// Highlights the code block of one top-level block's HTML. Every session holds one; all share
// the process-wide grammar and theme sets, which the first renderer loads.
struct CodeBlockRenderer {
  CodeBlockRenderer();

  // A single "<pre><code …>…</code></pre>" comes back wrapped in "tok-" class spans; any other
  // HTML comes back unchanged. Safe to call from any thread.
  std::string highlight_block(std::string_view html) const;

  const GrammarSet* syntaxes;
  const ThemeSet* themes;
};

}  // namespace scrivlane::render
