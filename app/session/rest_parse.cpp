#include "app/session/rest_parse.h"

#include <algorithm>
#include <utility>

#include "app/command/runtime.h"
#include "app/session/highlight.h"
#include "md/parse.h"

namespace scrivlane::session {
namespace {

// Waiting writers are woken this many blocks at a time: a lock per block of a million-block note costs
// more than the wait it saves.
constexpr std::size_t kPublishEvery = 64;
// Stretches parsed to find code blocks ahead of the parser; each begins at a heading after a blank line,
// where a parse from there most likely reads what the whole parse does.
constexpr std::size_t kStretchBytes = 256 << 10;
constexpr std::string_view kStretchStart = "\n\n#";
// Highlighted HTML held ahead of the writer at most: what a writer has not taken is let go with the parse.
constexpr std::size_t kMostAheadBytes = 32 << 20;

// Where stretch `k` of `text` begins: at or after k stretches' bytes, just past a blank line before a
// heading; the text's end when there is none.
std::size_t stretch_start(std::string_view text, std::size_t k) {
  if (k == 0) return 0;
  const std::size_t at = text.find(kStretchStart, std::min(k * kStretchBytes, text.size()));
  return at == std::string_view::npos ? text.size() : at + 2;
}

}  // namespace

bool HighlightedAhead::put(std::size_t start, const md::CodeBlock& code, std::string html, std::size_t most) {
  std::unique_lock lock(mutex_);
  room_.wait(lock, [&] { return closed_ || bytes_ + html.size() <= most; });
  if (closed_) return false;
  bytes_ += html.size();
  entries_.insert_or_assign(start, Entry{code, std::move(html)});
  return true;
}

void HighlightedAhead::close() {
  {
    const std::lock_guard lock(mutex_);
    closed_ = true;
  }
  room_.notify_all();
}

std::string HighlightedAhead::take(const md::Block& block) {
  if (!block.code) return block.html;
  {
    const std::lock_guard lock(mutex_);
    const auto found = entries_.find(block.start);
    if (found != entries_.end()) {
      Entry entry = std::move(found->second);
      entries_.erase(found);
      bytes_ -= entry.html.size();
      room_.notify_one();
      if (entry.code == *block.code) return std::move(entry.html);
    }
  }
  return highlight_block(block);
}

std::shared_ptr<RestParse> RestParse::make(std::string text) {
  return std::shared_ptr<RestParse>(new RestParse(std::move(text)));
}

void RestParse::start() {
  if (started_.exchange(true)) return;
  const std::shared_ptr<RestParse> self = shared_from_this();
  // The blocking pool: the background pool's threads may all be waiting for these very blocks.
  asio::post(runtime().blocking, [self] { self->run(); });
  for (std::size_t i = 1; i < worker_count(); ++i) post_background([self] { self->highlight_stretches(); });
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
  parsed_ = true;
  ahead_->close();
  const std::lock_guard lock(mutex_);
  failed_ = failed;
  done_ = true;
  changed_.notify_all();
}

void RestParse::publish(std::size_t final, std::size_t total) {
  const bool first = !counted_;
  if (!first && final < total && final - final_ < kPublishEvery) return;
  if (final > 0) rendered_to_ = doc_.blocks[final - 1].end;
  const std::lock_guard lock(mutex_);
  final_ = final;
  total_ = total;
  counted_ = true;
  changed_.notify_all();
}

std::size_t RestParse::wait_total() {
  start();
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return counted_ || done_; });
  return total_;
}

void RestParse::wait_done() {
  start();
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return done_; });
}

std::span<const md::Block> RestParse::wait_for(std::size_t count) {
  start();
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return done_ || (counted_ && final_ >= std::min(count, total_)); });
  if (failed_) return {};
  return {doc_.blocks.data(), final_};
}

void RestParse::highlight_stretches() {
  const std::string_view text = text_;
  while (!parsed_) {
    const std::size_t k = next_stretch_++;
    const std::size_t from = stretch_start(text, k);
    const std::size_t to = stretch_start(text, k + 1);
    if (from >= to) return;
    // The writer highlights what is rendered already itself, right behind the parser.
    if (to <= rendered_to_) continue;
    const auto blocks = md::parse_blocks(text.substr(from, to - from), figures_);
    if (!blocks) continue;
    for (const md::ParsedBlock& parsed : *blocks) {
      if (parsed_) return;
      if (!parsed.code || from + parsed.start < rendered_to_) continue;
      md::Block block;
      block.code = parsed.code;
      // At the cap the thread waits for the writers to take some rather than leave: a core left idle
      // now is wanted again once the parse ends.
      if (!ahead_->put(from + parsed.start, *parsed.code, highlight_block(block), kMostAheadBytes)) return;
    }
  }
}

void RestParse::take(md::MarkdownDoc& doc, Doc& rope) {
  wait_done();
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
