/*
 * Checks that random_hex(n) yields 2n lowercase hex characters, that 100 calls give 100 distinct
 * strings, and that asking for zero bytes yields the empty string.
 */
#include "base/random_hex.h"

#include <gtest/gtest.h>

#include <set>

using scrivlane::random_hex;

TEST(RandomHex, IsLowerCaseHexOfTheAskedLengthAndNeverRepeats) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string hex = random_hex(16);
    ASSERT_EQ(hex.size(), 32u);
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << hex;
    EXPECT_TRUE(seen.insert(hex).second) << hex;
  }
  EXPECT_EQ(random_hex(0), "");
}
