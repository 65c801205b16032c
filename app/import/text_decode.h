#pragma once

#include <string>
#include <string_view>

namespace scrivlane::imports {

// Bytes in a legacy or UTF-16 encoding as UTF-8 text, through ICU's converter of that name.
// Malformed and unmappable sequences become U+FFFD; `malformed` says whether any did.
struct Decoded {
  std::string text;
  bool malformed = false;
};
Decoded decode_with_icu(std::string_view bytes, const char* icu_name);

// The text after a leading byte-order mark (UTF-8, UTF-16LE or UTF-16BE), decoded lossily; none
// when the bytes carry no mark.
bool decode_by_bom(std::string_view bytes, std::string& text);

}  // namespace scrivlane::imports
