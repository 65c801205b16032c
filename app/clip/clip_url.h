#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace scrivlane::clip {

// URL-safe Base64 (A-Z a-z 0-9 - _), padding optional. None for any other character, a length that
// leaves 1 over 4, or stray bits in the last character.
std::optional<std::string> decode_base64url(std::string_view text);

// What a probe page sends: "clip://localhost/{key}?{payload}".
struct ClipMessage {
  std::string key;
  std::string text;  // the payload decoded, valid UTF-8
};

// None unless the URL is a well-formed clip URL whose payload decodes to UTF-8 text.
std::optional<ClipMessage> read_clip_url(std::string_view uri);

}  // namespace scrivlane::clip
