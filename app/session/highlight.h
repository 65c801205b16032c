#pragma once

#include <string>

#include "md/block.h"

namespace scrivlane::session {

// A code block's HTML with class-annotated code, made from the code the parser read; any other
// block's HTML unchanged. Every session shares one renderer: renderers only point at the
// process-wide grammar and theme sets.
std::string highlight_block(const md::Block& block);

// The style sheets of "base16-ocean.dark" and "InspiredGitHub", made once per process.
const std::string& dark_css();
const std::string& light_css();

}  // namespace scrivlane::session
