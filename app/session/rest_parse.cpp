#include "app/session/rest_parse.h"

#include <utility>

#include "app/command/runtime.h"

namespace scrivlane::session {
namespace {

// Waiting writers are woken this many blocks at a time: a lock per block of a million-block note costs
// more than the wait it saves.
constexpr std::size_t kPublishEvery = 64;

}  // namespace

std::shared_ptr<RestParse> RestParse::start(std::string text) {
  std::shared_ptr<RestParse> rest(new RestParse(std::move(text)));
  // The blocking pool: the worker pool's threads may all be waiting for these very blocks.
  asio::post(runtime().blocking, [rest] { rest->run(); });
  return rest;
}

void RestParse::run() {
  bool failed = false;
  try {
    doc_.set_text_streamed(text_, [this](std::size_t final, std::size_t total) { publish(final, total); });
    // Built after the parser's tree is let go, so that the peak is an open's.
    rope_ = Doc(text_);
  } catch (...) {
    failed = true;
  }
  const std::lock_guard lock(mutex_);
  failed_ = failed;
  done_ = true;
  changed_.notify_all();
}

void RestParse::publish(std::size_t final, std::size_t total) {
  const bool first = !counted_;
  if (!first && final < total && final - final_ < kPublishEvery) return;
  const std::lock_guard lock(mutex_);
  final_ = final;
  total_ = total;
  counted_ = true;
  changed_.notify_all();
}

std::size_t RestParse::wait_total() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return counted_ || done_; });
  return total_;
}

std::span<const md::Block> RestParse::wait_for(std::size_t count) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return done_ || (counted_ && final_ >= std::min(count, total_)); });
  if (failed_) return {};
  return {doc_.blocks.data(), final_};
}

void RestParse::take(md::MarkdownDoc& doc, Doc& rope) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return done_; });
  if (failed_) {
    // The parser's tree (many times the text) is let go before the rope is built.
    doc = md::MarkdownDoc{};
    doc.set_text(text_);
    rope = Doc(text_);
    return;
  }
  doc = std::move(doc_);
  rope = std::move(rope_);
}

}  // namespace scrivlane::session
