#pragma once

#include <string>
#include <string_view>

namespace scrivlane {

// ASCII letters lower-cased; every other byte unchanged (UTF-8 sequences pass through whole).
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

}  // namespace scrivlane
