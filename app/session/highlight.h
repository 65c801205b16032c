#pragma once

#include <span>
#include <string>
#include <vector>

#include "md/block.h"

namespace scrivlane::session {

// A code block's HTML with class-annotated code, made from the code the parser read; any other
// block's HTML unchanged. Every session shares one renderer: renderers only point at the
// process-wide grammar and theme sets.
std::string highlight_block(const md::Block& block);

// highlight_block of each code block, in order, on the worker pool when there is enough code: each
// block's HTML depends on that block alone, so the result is the same as one by one.
std::vector<std::string> highlight_code_blocks(std::span<const md::Block* const> blocks);

// The style sheets of "base16-ocean.dark" and "InspiredGitHub", made once per process.
const std::string& dark_css();
const std::string& light_css();

}  // namespace scrivlane::session
