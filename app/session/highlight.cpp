#include "app/session/highlight.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string_view>

#include "app/command/runtime.h"
#include "render/code_block_renderer.h"
#include "render/theme_css.h"

namespace scrivlane::session {
namespace {

// Below this much code the hand-off to other threads costs more than it saves (a keystroke's window).
constexpr std::size_t kParallelCodeBytes = 256 * 1024;
// Pieces per thread: small enough that one slow piece does not keep the others waiting at the end.
constexpr std::size_t kPiecesPerThread = 8;

// A run of consecutive blocks, by position in the caller's list.
struct Piece {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// Shared with the tasks posted to the pool: one that starts after the caller has finished finds no
// piece left and touches nothing else.
struct Batch {
  std::span<const md::Block* const> blocks;
  std::vector<Piece> pieces;
  std::vector<std::string> html;
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  std::condition_variable finished;
  std::size_t done = 0;

  // Takes pieces until none is left; the caller and any number of pool threads run this at once.
  void drain() {
    for (std::size_t p = next.fetch_add(1); p < pieces.size(); p = next.fetch_add(1)) {
      for (std::size_t i = pieces[p].begin; i < pieces[p].end; ++i) html[i] = highlight_block(*blocks[i]);
      const std::lock_guard lock(mutex);
      if (++done == pieces.size()) finished.notify_all();
    }
  }
};

// The blocks cut into runs of about `bytes / count` of code each.
std::vector<Piece> cut_into_pieces(std::span<const md::Block* const> blocks, std::size_t bytes, std::size_t count) {
  const std::size_t target = std::max<std::size_t>(1, bytes / count);
  std::vector<Piece> pieces;
  std::size_t held = 0;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (pieces.empty() || held >= target) {
      pieces.push_back({i, i});
      held = 0;
    }
    pieces.back().end = i + 1;
    held += blocks[i]->code->literal.size();
  }
  return pieces;
}

}  // namespace

std::string highlight_block(const md::Block& block) {
  if (!block.code) return block.html;
  static const render::CodeBlockRenderer renderer;
  return renderer.highlight_block(block.code->language(), block.code->literal);
}

std::vector<std::string> highlight_code_blocks(std::span<const md::Block* const> blocks) {
  std::size_t bytes = 0;
  for (const md::Block* block : blocks) bytes += block->code->literal.size();
  // A keystroke's few blocks: no batch, no threads.
  if (bytes < kParallelCodeBytes) {
    std::vector<std::string> html;
    html.reserve(blocks.size());
    for (const md::Block* block : blocks) html.push_back(highlight_block(*block));
    return html;
  }
  const std::size_t threads = worker_count();
  auto batch = std::make_shared<Batch>();
  batch->blocks = blocks;
  batch->html.resize(blocks.size());
  batch->pieces = cut_into_pieces(blocks, bytes, threads * kPiecesPerThread);
  const std::size_t helpers = std::min(batch->pieces.size(), threads) - 1;
  for (std::size_t i = 0; i < helpers; ++i) post_background([batch] { batch->drain(); });
  batch->drain();
  std::unique_lock lock(batch->mutex);
  batch->finished.wait(lock, [&] { return batch->done == batch->pieces.size(); });
  return std::move(batch->html);
}

const std::string& dark_css() {
  return render::dark_theme_css();
}

const std::string& light_css() {
  return render::light_theme_css();
}

}  // namespace scrivlane::session
