#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "md/block.h"

namespace scrivlane::session {

// doc_blocks's reply for a document whose rest is still parsed: written from the parse by one writer
// without the sessions lock, so that the document's edits and saves need not wait for it. Whatever
// takes the parse's blocks over first stops that writing (stop()); from then on the stream is kept in
// step with the document under the sessions lock: it holds the HTML (as JSON strings) of the page's
// first blocks, each edit splices it, and the reply is put together from the document's blocks as they
// are once every block has its HTML.
class BlocksStream {
 public:
  // Where one block's HTML lies, as a JSON string: in the reply written from the parse, or in the HTML
  // written since.
  struct Html {
    std::uint64_t at = 0;
    std::uint32_t size = 0;
    bool later = false;
  };

  // The reply written from the parse; the writer's alone until it calls end_writing().
  std::string& reply() { return reply_; }
  // Tells the writer to stop writing from the parse.
  bool stopping() const { return stop_.load(std::memory_order_relaxed); }
  // The writer appended the HTML of more page blocks to reply(), in order.
  void wrote(std::span<const Html> html);
  // The writer left the parse: every block was written, or it stopped early.
  void end_writing();

  // Under the sessions lock, before the parse's blocks are taken over: waits for the writer to leave
  // the parse and keeps what it wrote. Once only; later calls do nothing.
  void stop();
  // Whether stop() came: the reply is then put together from the session's blocks.
  bool stopped() const { return stopped_; }

  // Under the sessions lock, once stopped. How many page blocks, from the first, have their HTML here.
  std::size_t held() const { return html_.size(); }
  // An edit replaced page blocks [at, at + removed) with blocks whose HTML (JSON strings) is `inserted`;
  // blocks past those held are not held.
  void splice(std::size_t at, std::size_t removed, std::span<const std::string> inserted);
  // An edit that re-listed every block: nothing held is known to be in place.
  void forget();
  // The next page blocks' HTML, JSON strings one after another in `html`, of the given sizes.
  void add(std::string_view html, std::span<const std::uint32_t> sizes);
  // The HTML held for page block i, a JSON string.
  std::string_view html(std::size_t i) const;

 private:
  std::string reply_;
  std::string later_;
  std::vector<Html> html_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable left_;
  bool writing_ = true;
  bool stopped_ = false;
};

}  // namespace scrivlane::session
