#pragma once

#include <cstddef>
#include <string>

namespace scrivlane::bench {

// A realistic Markdown document of about `bytes` bytes: headings, paragraphs, lists, quotes, code and
// tables in a repeating but varied mix, without link reference definitions.
std::string sample_markdown(std::size_t bytes);

}  // namespace scrivlane::bench
