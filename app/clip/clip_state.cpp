#include "app/clip/clip_state.h"

#include <sys/random.h>

#include <array>
#include <optional>

#include "app/clip/clip_url.h"
#include "base/json_writer.h"

namespace scrivlane::clip {

std::string new_clip_key() {
  std::array<unsigned char, 16> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got > 0) filled += static_cast<std::size_t>(got);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key = "c";
  for (unsigned char byte : bytes) {
    key.push_back(kHex[byte >> 4]);
    key.push_back(kHex[byte & 0xf]);
  }
  return key;
}

namespace {

std::optional<PendingClip> take(ClipState& state, std::string_view key,
                                std::optional<std::string_view> only_label = std::nullopt) {
  auto pending = state.pending.lock();
  auto found = pending->find(key);
  if (found == pending->end()) return std::nullopt;
  if (only_label && found->second.label != *only_label) return std::nullopt;
  PendingClip clip = std::move(found->second);
  pending->erase(found);
  return clip;
}

void answer(ClipState& state, PendingClip clip, CommandReply reply) {
  if (state.launcher.close) state.launcher.close(clip.label);
  clip.reply(std::move(reply));
}

}  // namespace

bool finish_clip(ClipState& state, std::string_view key, CommandReply reply) {
  auto clip = take(state, key);
  if (!clip) return false;
  answer(state, std::move(*clip), std::move(reply));
  return true;
}

void handle_clip_scheme(ClipState& state, std::string_view uri, std::string_view from_label) {
  auto message = read_clip_url(uri);
  if (!message) return;
  auto clip = take(state, message->key, from_label);
  if (!clip) return;
  std::string text;
  json::append_quoted(text, message->text);
  answer(state, std::move(*clip), std::move(text));
}

}  // namespace scrivlane::clip
