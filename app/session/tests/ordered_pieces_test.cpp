#include "app/session/ordered_pieces.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace scrivlane::session {
namespace {

// Pieces written on several threads, some slower than others, are taken once each and in order, and
// no more than `ahead` of them are ever written and not yet taken.
TEST(OrderedPieces, TakesEveryPieceInOrderWithFewHeldAhead) {
  for (const std::size_t count : {0u, 1u, 2u, 300u}) {
    for (const std::size_t ahead : {1u, 3u, 64u}) {
      std::atomic<int> held{0};
      std::atomic<int> most{0};
      std::vector<std::size_t> taken;
      write_pieces_in_order(
          count, ahead,
          [&](std::size_t piece, std::string& text) {
            const int now = ++held;
            for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
            }
            if (piece % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
            text = "piece " + std::to_string(piece);
          },
          [&](std::size_t piece, std::string& text) {
            --held;
            EXPECT_EQ(text, "piece " + std::to_string(piece));
            taken.push_back(piece);
          });
      ASSERT_EQ(taken.size(), count);
      for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(taken[i], i);
      EXPECT_LE(most.load(), static_cast<int>(std::max<std::size_t>(ahead, 1)));
    }
  }
}

}  // namespace
}  // namespace scrivlane::session
