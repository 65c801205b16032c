/*
 * Records where each page block's HTML lies, in one of two buffers. `reply_` is filled by the
 * parse writer, and `later_` is appended to under the sessions lock. The writer calls wrote and
 * then end_writing. stop raises the atomic flag and waits until writing ends. After that, splice,
 * forget and add keep `html_` in step with edits, and html(i) slices the buffer that entry names.
 */
#include "app/session/blocks_stream.h"

#include <iterator>

namespace scrivlane::session {

// No lock is taken: only the writer calls this, before end_writing, and stop reads `html_` only
// after waiting for that.
void BlocksStream::wrote(std::span<const Html> html) {
  html_.insert(html_.end(), html.begin(), html.end());
}

void BlocksStream::end_writing() {
  {
    const std::lock_guard lock(mutex_);
    // Cleared under the mutex so that stop's wait predicate cannot miss the change.
    writing_ = false;
  }
  left_.notify_all();
}

void BlocksStream::stop() {
  if (stopped_) return;
  // Raised before waiting, so the writer sees stopping() and leaves the parse early.
  stop_ = true;
  std::unique_lock lock(mutex_);
  left_.wait(lock, [&] { return !writing_; });
  stopped_ = true;
}

void BlocksStream::splice(std::size_t at, std::size_t removed, std::span<const std::string> inserted) {
  // A position past the held run changes nothing, because held blocks must stay a run from the
  // first.
  if (at > html_.size()) return;
  std::vector<Html> added;
  added.reserve(inserted.size());
  for (const std::string& html : inserted) {
    // Each inserted string is appended to `later_` at its previous end: with 100 bytes held, "ab"
    // and "cde" become {100,2} and {102,3}.
    added.push_back(Html{later_.size(), static_cast<std::uint32_t>(html.size()), true});
    later_ += html;
  }
  const auto from = html_.begin() + static_cast<std::ptrdiff_t>(at);
  // The removal is clipped to the held blocks: with 5 held, at 3 and removed 4, two entries are
  // erased.
  const auto to = from + static_cast<std::ptrdiff_t>(std::min(removed, html_.size() - at));
  html_.insert(html_.erase(from, to), added.begin(), added.end());
}

void BlocksStream::forget() {
  html_.clear();
}

void BlocksStream::add(std::string_view html, std::span<const std::uint32_t> sizes) {
  std::uint64_t at = later_.size();
  later_ += html;
  for (const std::uint32_t size : sizes) {
    html_.push_back(Html{at, size, true});
    at += size;
  }
}

std::string_view BlocksStream::html(std::size_t i) const {
  const Html& h = html_[i];
  // An entry's offset only has meaning in the buffer that `later` selects.
  return std::string_view(h.later ? later_ : reply_).substr(h.at, h.size);
}

}  // namespace scrivlane::session
