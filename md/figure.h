#pragma once

#include <optional>
#include <string>
#include <string_view>

struct cmark_node;

namespace scrivlane::md {

// The image of a paragraph that holds nothing but one image with a title (white space around it
// aside), or nullptr for any other node.
cmark_node* figure_image(cmark_node* paragraph);

// The figure that takes such a paragraph's place: the image as the parser renders it (`image_html`),
// captioned with its title, escaped as the parser escapes text.
std::string figure_html(std::string_view image_html, cmark_node* image);

}  // namespace scrivlane::md
