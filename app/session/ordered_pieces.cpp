#include "app/session/ordered_pieces.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "app/command/runtime.h"

namespace scrivlane::session {
namespace {

// Shared with the tasks posted to the pool: one that starts after the caller has finished finds no
// piece left and touches nothing else.
struct Pieces {
  std::size_t count = 0;
  std::size_t ahead = 0;
  const std::function<void(std::size_t, std::string&)>* write = nullptr;
  std::vector<std::string> out;
  std::vector<bool> written;
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next = 0;   // the next piece to write
  std::size_t taken = 0;  // pieces handed to `take`

  // The next piece to write once the window allows it; `count` when none is left. With `wait`, waits for
  // the window; without, answers `count` when the window is full.
  std::size_t claim(std::unique_lock<std::mutex>& lock, bool wait) {
    if (wait) changed.wait(lock, [&] { return next == count || next < taken + ahead; });
    if (next == count || next >= taken + ahead) return count;
    return next++;
  }

  void write_one(std::unique_lock<std::mutex>& lock, std::size_t piece) {
    lock.unlock();
    std::string text;
    (*write)(piece, text);
    lock.lock();
    out[piece] = std::move(text);
    written[piece] = true;
    changed.notify_all();
  }

  // A pool thread's part: pieces until none is left.
  void help() {
    std::unique_lock lock(mutex);
    for (std::size_t piece = claim(lock, true); piece != count; piece = claim(lock, true)) write_one(lock, piece);
  }
};

}  // namespace

void write_pieces_in_order(std::size_t count, std::size_t ahead, const std::function<void(std::size_t, std::string&)>& write,
                           const std::function<void(std::size_t, std::string&)>& take) {
  if (count <= 1) {
    for (std::size_t i = 0; i < count; ++i) {
      std::string text;
      write(i, text);
      take(i, text);
    }
    return;
  }
  auto pieces = std::make_shared<Pieces>();
  pieces->count = count;
  pieces->ahead = std::max<std::size_t>(ahead, 1);
  pieces->write = &write;
  pieces->out.resize(count);
  pieces->written.resize(count);
  const std::size_t helpers = std::min(count, worker_count()) - 1;
  for (std::size_t i = 0; i < helpers; ++i) post_background([pieces] { pieces->help(); });
  std::unique_lock lock(pieces->mutex);
  for (std::size_t i = 0; i < count; ++i) {
    // While piece i is not written, the caller writes the next one free, or waits.
    while (!pieces->written[i]) {
      const std::size_t piece = pieces->claim(lock, false);
      if (piece != count) pieces->write_one(lock, piece);
      else pieces->changed.wait(lock, [&] { return pieces->written[i]; });
    }
    std::string text = std::move(pieces->out[i]);
    lock.unlock();
    take(i, text);
    lock.lock();
    pieces->taken = i + 1;
    pieces->changed.notify_all();
  }
}

}  // namespace scrivlane::session
