#pragma once

#include <string>

namespace scrivlane::md {

// A paragraph that holds nothing but one titled image becomes a figure whose caption is the title.
// Any other HTML is left as it is.
void rewrite_figure(std::string& html);

}  // namespace scrivlane::md
