#pragma once

#include <string>
#include <string_view>

namespace scrivlane::url {

// The standard's percent-encode sets; each one takes in the one before it, except SpecialQuery.
enum class EncodeSet {
  C0Control,     // controls and everything past ASCII
  Fragment,      // + space " < > `
  Query,         // C0Control + space " # < >
  SpecialQuery,  // Query + '
  Path,          // Query + ? ^ ` { }
  Userinfo,      // Path + / : ; = @ [ \ ] |
};

bool in_encode_set(char32_t c, EncodeSet set);

// Appends c as UTF-8, each byte percent-encoded when c is in the set.
void append_percent_encoded(std::string& out, char32_t c, EncodeSet set);

// The same for every code point of UTF-8 text.
void append_percent_encoded(std::string& out, std::string_view utf8, EncodeSet set);

// Decodes every "%XX" with two hex digits; other bytes stay as they are.
std::string percent_decode(std::string_view text);

}  // namespace scrivlane::url
