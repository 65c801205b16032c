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
// blocking pool as soon as that screen is answered: doc_blocks writes the blocks out as they are
// rendered, and any other use of the document waits for the end.
// Code blocks highlighted ahead of the parse that makes their blocks final, by where they start in the
// text; shared by the highlighting threads and the writers of the blocks, and kept by a writer that
// outlives the parse.
class HighlightedAhead {
 public:
  // Keeps `html` for `code` at `start`, waiting while `most` bytes are held already (the writers take
  // some, or the parse ends); false once the parse ended, when nothing more is wanted.
  bool put(std::size_t start, const md::CodeBlock& code, std::string html, std::size_t most);
  // No more is put: the waiting threads leave.
  void close();
  // A final block's HTML, its code highlighted: taken from here when the very same code was found at the
  // same place (highlighting reads nothing else), else highlighted now.
  std::string take(const md::Block& block);

 private:
  struct Entry {
    md::CodeBlock code;
    std::string html;
  };
  std::mutex mutex_;
  std::condition_variable room_;
  std::map<std::size_t, Entry> entries_;
  std::size_t bytes_ = 0;
  bool closed_ = false;
};

class RestParse : public std::enable_shared_from_this<RestParse> {
 public:
  // The parse of `text` ("\n" line breaks), which it keeps until the end; it starts with start() or the
  // first wait.
  static std::shared_ptr<RestParse> make(std::string text);
  // Starts the parse and the highlighting ahead on other threads; for after the first screen is answered,
  // which they would slow. Once only.
  void start();

  const std::string& text() const { return text_; }
  // Waits for the block count, then for at least `count` blocks (all of them if fewer): the blocks that
  // are final, every one as the whole parse leaves it, read in place. Fewer than asked only when the
  // parse failed.
  std::span<const md::Block> wait_for(std::size_t count);
  // How many blocks the whole parse has; waits until the parser knows.
  std::size_t wait_total();
  // Waits for the end, when take() has its blocks and rope ready.
  void wait_done();
  // Waits for the end and hands over the blocks and the rope; a parse that failed is made again here.
  void take(md::MarkdownDoc& doc, Doc& rope);

  // The code highlighted ahead, for the writers of the final blocks; it outlives the parse (and its text)
  // as long as a writer holds it.
  const std::shared_ptr<HighlightedAhead>& ahead() const { return ahead_; }

 private:
  explicit RestParse(std::string text) : text_(std::move(text)) {}
  void run();
  // On the parsing thread: blocks [0, final) are final, of `total`.
  void publish(std::size_t final, std::size_t total);
  // On a worker: stretches' code blocks highlighted ahead of the rendered blocks until the parse ends.
  // Until the parser renders its first block nothing of the whole parse can be used, and then it renders
  // no faster than one core: the other cores are not left idle meanwhile.
  void highlight_stretches();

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
  std::atomic<bool> started_{false};
  std::atomic<bool> parsed_{false};
  std::atomic<std::size_t> rendered_to_{0};  // the end of the last final block published
  std::atomic<std::size_t> next_stretch_{0};
  const std::shared_ptr<HighlightedAhead> ahead_ = std::make_shared<HighlightedAhead>();
};

}  // namespace scrivlane::session
