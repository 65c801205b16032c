#include "app/session/highlight.h"

#include "render/code_block_renderer.h"
#include "render/theme_css.h"

namespace scrivlane::session {

std::string highlight_block(const md::Block& block) {
  if (!block.code) return block.html;
  static const render::CodeBlockRenderer renderer;
  return renderer.highlight_block(block.code->language(), block.code->literal);
}

const std::string& dark_css() {
  return render::dark_theme_css();
}

const std::string& light_css() {
  return render::light_theme_css();
}

}  // namespace scrivlane::session
