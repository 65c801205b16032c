#include "md/block.h"

namespace scrivlane::md {

std::string_view CodeBlock::language() const {
  // The parser ends the word at the characters it counts as space; a vertical tab or form feed is part of it.
  const std::string_view all = info;
  return all.substr(0, all.find_first_of(" \t\n\r"));
}

}  // namespace scrivlane::md
