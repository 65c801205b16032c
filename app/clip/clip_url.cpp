/*
 * Decodes the messages probe pages send as clip URLs. read_clip_url parses the URL and takes the
 * key from the path without its leading slashes. It decodes the query as URL-safe Base64 and keeps
 * the result only if it is valid UTF-8.
 */
#include "app/clip/clip_url.h"

#include "base/utf8.h"
#include "url/url.h"

namespace scrivlane::clip {

namespace {

// Maps a URL-safe Base64 character to its 6-bit value, and any other character to -1.
int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

}  // namespace

std::optional<std::string> decode_base64url(std::string_view text) {
  while (text.ends_with('=')) text.remove_suffix(1);
  // A length of 4n+1 leaves 6 bits over, short of a byte; for example, 5 characters give 30 bits.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t bits = 0;
  int held = 0;
  for (char c : text) {
    const int value = sextet(c);
    if (value < 0) return std::nullopt;
    // Older bits shift out of the word; at most 12 unread bits are ever held.
    bits = bits << 6 | static_cast<std::uint32_t>(value);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out.push_back(static_cast<char>(bits >> held & 0xff));
    }
  }
  // The 2 or 4 bits left over must be zero. For example, 2 characters give 12 bits: 8 become a
  // byte and the 4 left must be 0.
  if ((bits & ((1u << held) - 1)) != 0) return std::nullopt;
  return out;
}

std::optional<ClipMessage> read_clip_url(std::string_view uri) {
  auto parsed = url::parse(uri);
  if (!parsed || parsed->scheme != "clip" || !parsed->query) return std::nullopt;
  std::string_view key = parsed->path;
  while (key.starts_with('/')) key.remove_prefix(1);
  auto text = decode_base64url(*parsed->query);
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  return ClipMessage{std::string(key), std::move(*text)};
}

}  // namespace scrivlane::clip
