/*
 * Holds the percent-encoding sets and both directions of encoding for the URL parser. Code points
 * or UTF-8 bytes in the chosen set are written as %XX with upper-case hex. percent_decode turns
 * each valid %XX escape back into its byte.
 */
#include "url/percent_encode.h"

#include "base/utf8.h"

namespace scrivlane::url {

namespace {

bool is_in(char32_t c, std::u32string_view extra) { return extra.find(c) != std::u32string_view::npos; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool in_encode_set(char32_t c, EncodeSet set) {
  // Controls, DEL and everything above ASCII belong to every set; each set adds its own printable
  // characters, Userinfo the most.
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::C0Control: return false;
    case EncodeSet::Fragment: return is_in(c, U" \"<>`");
    case EncodeSet::Query: return is_in(c, U" \"#<>");
    case EncodeSet::SpecialQuery: return is_in(c, U" \"#<>'");
    case EncodeSet::Path: return is_in(c, U" \"#<>?^`{}");
    case EncodeSet::Userinfo: return is_in(c, U" \"#<>?^`{}/:;=@[\\]|");
  }
  return true;
}

void append_percent_encoded(std::string& out, std::string_view utf8, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Every set holds all non-ASCII code points, so each byte can be judged alone.
  for (const char byte : utf8) {
    const auto b = static_cast<unsigned char>(byte);
    if (in_encode_set(b, set)) {
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xF]);
    } else {
      out.push_back(byte);
    }
  }
}

void append_percent_encoded(std::string& out, char32_t c, EncodeSet set) {
  // Printable ASCII outside the set is written as is; anything else is written as encoded UTF-8,
  // so U+00E9 becomes "%C3%A9".
  if (!in_encode_set(c, set)) {
    out.push_back(static_cast<char>(c));
    return;
  }
  std::string bytes;
  append_utf8(bytes, c);
  append_percent_encoded(out, bytes, set);
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape needs two hex digits after the '%'; otherwise the '%' is kept, so "%zz" and a
    // trailing "%4" pass through unchanged.
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace scrivlane::url
