#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace scrivlane::imports {

// Whether the bytes begin as a legacy Office compound file (doc, xls, ppt, or an encrypted package).
inline bool is_compound_file(std::string_view bytes) { return bytes.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"); }

// One stream of a legacy Office compound file (the container of doc, xls and ppt), by its name in the
// root storage ("PowerPoint Document"). Sector chains are followed with every step checked, so a
// loop or an index past the end fails instead of running on. Fails with a displayable text.
Result<std::string, std::string> compound_file_stream(std::string_view file, std::u16string_view name);

// Little-endian integers of the legacy formats; 0 where the bytes run out.
inline std::uint32_t le32(std::string_view bytes, std::size_t at) {
  if (at + 4 > bytes.size()) return 0;
  const auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])); };
  return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}
inline std::uint16_t le16(std::string_view bytes, std::size_t at) {
  if (at + 2 > bytes.size()) return 0;
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8);
}

}  // namespace scrivlane::imports
