/*
 * Tracks probe commands that wait for their page. take removes an entry under the pending lock, so
 * only one caller gets it. answer then closes the window and replies after that lock is released.
 * finish_clip serves failures and timeouts, and handle_clip_scheme serves the page's own message.
 */
#include "app/clip/clip_state.h"

#include <optional>

#include "app/clip/clip_url.h"
#include "base/json_writer.h"
#include "base/random_hex.h"

namespace scrivlane::clip {

std::string new_clip_key() { return "c" + random_hex(16); }

namespace {

std::optional<PendingClip> take(ClipState& state, std::string_view key,
                                std::optional<std::string_view> only_label = std::nullopt) {
  auto pending = state.pending.lock();
  auto found = pending->find(key);
  if (found == pending->end()) return std::nullopt;
  // A key presented by another window is refused, and the entry stays for its own window.
  if (only_label && found->second.label != *only_label) return std::nullopt;
  PendingClip clip = std::move(found->second);
  pending->erase(found);
  return clip;
}

void answer(ClipState& state, PendingClip clip, CommandReply reply) {
  // Closing is skipped when no launcher close is installed; the reply is still sent.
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
  // The decoded text is answered as a quoted JSON string.
  json::append_quoted(text, message->text);
  answer(state, std::move(*clip), std::move(text));
}

}  // namespace scrivlane::clip
