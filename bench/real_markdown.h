#pragma once

#include <cstddef>
#include <string>

namespace scrivlane::bench {

// About `bytes` bytes of Markdown that other people wrote: the README, changelog and other .md files
// installed on this machine (package documentation, the front end's node_modules) that hold a link
// reference definition, concatenated in path order and repeated when there are fewer. Badges, link
// lists and "[1.2.0]: https://…" compare links are what real documents use definitions for.
std::string real_markdown(std::size_t bytes);

}  // namespace scrivlane::bench
