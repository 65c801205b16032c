#include "app/session/highlight.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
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

// The blocks of one language, by position in the caller's list.
struct LanguageGroup {
  std::vector<std::size_t> positions;
  std::size_t bytes = 0;
};

// Shared with the tasks posted to the pool: one that starts after the caller has finished finds no
// group left and touches nothing else.
struct Batch {
  std::span<const md::Block* const> blocks;
  std::vector<LanguageGroup> groups;
  std::vector<std::string> html;
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  std::condition_variable finished;
  std::size_t done = 0;

  // Takes groups until none is left; the caller and any number of pool threads run this at once.
  void drain() {
    for (std::size_t g = next.fetch_add(1); g < groups.size(); g = next.fetch_add(1)) {
      for (const std::size_t i : groups[g].positions) html[i] = highlight_block(*blocks[i]);
      const std::lock_guard lock(mutex);
      if (++done == groups.size()) finished.notify_all();
    }
  }
};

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
  auto batch = std::make_shared<Batch>();
  batch->blocks = blocks;
  batch->html.resize(blocks.size());
  std::map<std::string_view, LanguageGroup> by_language;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    LanguageGroup& group = by_language[blocks[i]->code->language()];
    group.positions.push_back(i);
    group.bytes += blocks[i]->code->literal.size();
  }
  for (auto& [language, group] : by_language) batch->groups.push_back(std::move(group));
  // The largest groups first, so that the longest one does not start last.
  std::ranges::stable_sort(batch->groups, std::greater{}, &LanguageGroup::bytes);

  if (batch->groups.size() > 1) {
    const std::size_t helpers = std::min(batch->groups.size() - 1, std::size_t{7});
    for (std::size_t i = 0; i < helpers; ++i) asio::post(runtime().workers, [batch] { batch->drain(); });
  }
  batch->drain();
  std::unique_lock lock(batch->mutex);
  batch->finished.wait(lock, [&] { return batch->done == batch->groups.size(); });
  return std::move(batch->html);
}

const std::string& dark_css() {
  return render::dark_theme_css();
}

const std::string& light_css() {
  return render::light_theme_css();
}

}  // namespace scrivlane::session
