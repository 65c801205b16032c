#include "app/session/highlight.h"

#include "render/code_block_renderer.h"
#include "render/theme_css.h"

namespace scrivlane::session {

std::string highlight_block(std::string_view html) {
  static const render::CodeBlockRenderer renderer;
  return renderer.highlight_block(html);
}

const std::string& dark_css() {
  return render::dark_theme_css();
}

const std::string& light_css() {
  return render::light_theme_css();
}

}  // namespace scrivlane::session
