#pragma once

#include <string_view>

namespace scrivlane::render {

// The grammars and themes packed at build time by grammars/build-blob.mjs.
std::string_view embedded_blob();

}  // namespace scrivlane::render
