/*
 * Turns a paragraph that holds nothing but one titled image into a figure captioned with that
 * title. figure_image walks the paragraph's children in the parser's tree and returns the image
 * node, or nullptr. figure_html then wraps the image's already rendered HTML in figure tags. It
 * escapes the title by rendering it through the parser as a lone text node, so the caption matches
 * the title attribute's escaping.
 */
#include "md/figure.h"

#include <cmark-gfm.h>

#include <memory>

#include "md/unicode_space.h"

namespace scrivlane::md {
namespace {

struct NodeDeleter {
  void operator()(cmark_node* node) const { cmark_node_free(node); }
};

// The parser's own escaping of text, so that the caption reads exactly as the title attribute does.
std::string escaped_as_text(const char* text) {
  // The temporary node is freed by NodeDeleter on return. The rendered string is copied, then
  // freed with the parser's default allocator.
  const std::unique_ptr<cmark_node, NodeDeleter> node(cmark_node_new(CMARK_NODE_TEXT));
  cmark_node_set_literal(node.get(), text);
  char* html = cmark_render_html(node.get(), CMARK_OPT_DEFAULT, nullptr);
  std::string escaped(html);
  cmark_get_default_mem_allocator()->free(html);
  return escaped;
}

bool is_blank_text(cmark_node* node) {
  if (cmark_node_get_type(node) != CMARK_NODE_TEXT) return false;
  const char* literal = cmark_node_get_literal(node);
  return literal == nullptr || is_blank(literal);
}

}  // namespace

cmark_node* figure_image(cmark_node* paragraph) {
  if (cmark_node_get_type(paragraph) != CMARK_NODE_PARAGRAPH) return nullptr;
  cmark_node* image = nullptr;
  for (cmark_node* child = cmark_node_first_child(paragraph); child != nullptr; child = cmark_node_next(child)) {
    if (image == nullptr && cmark_node_get_type(child) == CMARK_NODE_IMAGE) {
      image = child;
    } else if (!is_blank_text(child)) {
      return nullptr;
    }
  }
  if (image == nullptr) return nullptr;
  const char* title = cmark_node_get_title(image);
  // An empty title counts as no title, so such an image stays a plain paragraph.
  return title != nullptr && *title != '\0' ? image : nullptr;
}

std::string figure_html(std::string_view image_html, cmark_node* image) {
  std::string figure;
  figure.reserve(image_html.size() + 64);
  figure.append("<figure>").append(image_html).append("<figcaption>");
  figure.append(escaped_as_text(cmark_node_get_title(image))).append("</figcaption></figure>\n");
  return figure;
}

}  // namespace scrivlane::md
