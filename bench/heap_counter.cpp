/*
 * Replaces the global operator new and delete so every heap allocation updates two atomics that
 * all threads share: bytes in use, and the highest use since the last reset_heap_peak. Each block
 * is counted at malloc_usable_size rather than the requested size, so the figures include the
 * allocator's rounding.
 */
#include "bench/heap_counter.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> in_use{0};
std::atomic<std::size_t> peak{0};

}  // namespace

namespace scrivlane::bench {

std::size_t heap_in_use() { return in_use.load(); }
void reset_heap_peak() { peak.store(in_use.load()); }
std::size_t heap_peak() { return peak.load(); }

}  // namespace scrivlane::bench

void* operator new(std::size_t size) {
  // A zero-byte request still asks malloc for one byte, so it gets a distinct non-null pointer.
  void* p = std::malloc(std::max<std::size_t>(size, 1));
  if (p == nullptr) throw std::bad_alloc();
  const std::size_t now = in_use.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  std::size_t seen = peak.load();
  // Raises peak to `now` unless another thread has already stored a higher value; a failed
  // exchange reloads `seen`, and the loop tries again.
  while (now > seen && !peak.compare_exchange_weak(seen, now)) {
  }
  return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  // Subtracts the same usable size that was added at allocation, read from the block before it is
  // freed.
  in_use.fetch_sub(malloc_usable_size(p));
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }
