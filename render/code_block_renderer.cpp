#include "render/code_block_renderer.h"

#include <optional>

#include "render/grammar_set.h"
#include "render/html_escape.h"
#include "render/html_generator.h"

namespace scrivlane::render {
namespace {

constexpr std::string_view block_open = "<pre><code";
constexpr std::string_view block_close = "</code></pre>";
constexpr std::string_view language_attribute = "class=\"language-";

struct CodeBlock {
  std::string_view attributes;
  std::string_view code;
};

bool is_white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::optional<CodeBlock> recognise(std::string_view html) {
  if (html.size() < block_open.size() || !html.starts_with(block_open)) return std::nullopt;
  const std::size_t tag_end = html.find('>', block_open.size());
  if (tag_end == std::string_view::npos) return std::nullopt;
  const std::string_view rest = html.substr(tag_end + 1);
  const std::size_t close = rest.rfind(block_close);
  if (close == std::string_view::npos) return std::nullopt;
  for (char c : rest.substr(close + block_close.size())) {
    if (!is_white_space(c)) return std::nullopt;
  }
  return CodeBlock{html.substr(block_open.size(), tag_end - block_open.size()), rest.substr(0, close)};
}

std::string_view language_token(std::string_view attributes) {
  const std::size_t at = attributes.find(language_attribute);
  if (at == std::string_view::npos) return {};
  const std::size_t from = at + language_attribute.size();
  const std::size_t quote = attributes.find('"', from);
  if (quote == std::string_view::npos) return {};
  return attributes.substr(from, quote - from);
}

}  // namespace

CodeBlockRenderer::CodeBlockRenderer() : syntaxes(&syntax_set()), themes(&theme_set()) {}

std::string CodeBlockRenderer::highlight_block(std::string_view html) const {
  const std::optional<CodeBlock> block = recognise(html);
  if (!block) return std::string(html);
  const std::string_view token = language_token(block->attributes);
  const std::string code = decode_code_entities(block->code);
  const GrammarEntry* grammar = find_grammar_by_token(*syntaxes, token);
  auto highlighted = highlight_to_html(*syntaxes, grammar, code);
  std::string out;
  if (!highlighted) {
    out.reserve(code.size() + 32);
    out += "<pre><code>";
    append_escaped(out, code);
    out += "</code></pre>\n";
    return out;
  }
  out.reserve(highlighted->size() + token.size() + 64);
  out += "<pre class=\"";
  if (!token.empty()) out.append("language-").append(token).append(" ");
  out += "code-block\"><code>";
  out += *highlighted;
  out += "</code></pre>\n";
  return out;
}

}  // namespace scrivlane::render
