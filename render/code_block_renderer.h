#pragma once

#include <string>
#include <string_view>

namespace scrivlane::render {

struct GrammarSet;
struct ThemeSet;

// Highlights code blocks. Every session holds one; all share the process-wide grammar and theme
// sets, which the first renderer loads.
struct CodeBlockRenderer {
  CodeBlockRenderer();

  // A code block as the parser read it, its language (the first word of its info string, "" for
  // none) and its literal code, comes back as a "<pre>" whose code is wrapped in "tok-" class spans.
  // Safe to call from any thread.
  std::string highlight_block(std::string_view language, std::string_view code) const;

  const GrammarSet* syntaxes;
  const ThemeSet* themes;
};

}  // namespace scrivlane::render
