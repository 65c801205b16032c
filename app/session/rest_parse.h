#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "core/doc.h"
#include "md/markdown_doc.h"

namespace scrivlane::session {

// The whole parse of a large document whose first screen went out from an opening parse, run on the
// blocking pool from the moment the document opens: doc_blocks writes the blocks out as they are
// rendered, and any other use of the document waits for the end.
class RestParse : public std::enable_shared_from_this<RestParse> {
 public:
  // Starts parsing `text` ("\n" line breaks), which it keeps until the end.
  static std::shared_ptr<RestParse> start(std::string text);

  const std::string& text() const { return text_; }
  // Waits for the block count, then for at least `count` blocks (all of them if fewer): the blocks that
  // are final, every one as the whole parse leaves it, read in place. Fewer than asked only when the
  // parse failed.
  std::span<const md::Block> wait_for(std::size_t count);
  // How many blocks the whole parse has; waits until the parser knows.
  std::size_t wait_total();
  // Waits for the end and hands over the blocks and the rope; a parse that failed is made again here.
  void take(md::MarkdownDoc& doc, Doc& rope);

  // Until the parser renders its first block, nothing of the whole parse can be used, and the other
  // cores would stand idle: they highlight the code blocks that parses of stretches of the text find,
  // ahead of the writer. For after the first screen is answered.
  void highlight_ahead();
  // A final block's HTML, its code highlighted: highlighted ahead when a stretch's parse found the very
  // same code at the same place (highlighting reads nothing else), else now.
  std::string highlighted(const md::Block& block);

 private:
  explicit RestParse(std::string text) : text_(std::move(text)) {}
  void run();
  // On the parsing thread: blocks [0, final) are final, of `total`.
  void publish(std::size_t final, std::size_t total);
  // On a worker: stretches' code blocks highlighted until the parser renders.
  void highlight_stretches();

  struct Ahead {
    md::CodeBlock code;
    std::string html;
  };

  const std::string text_;
  md::MarkdownDoc doc_;
  const bool figures_ = doc_.figure_captions;
  Doc rope_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t final_ = 0;
  std::size_t total_ = 0;
  bool counted_ = false;
  bool done_ = false;
  bool failed_ = false;
  std::atomic<bool> rendering_{false};
  std::atomic<std::size_t> next_stretch_{0};
  std::mutex ahead_mutex_;
  std::map<std::size_t, Ahead> ahead_;  // by the block's start in the text
  std::size_t ahead_bytes_ = 0;
};

}  // namespace scrivlane::session
