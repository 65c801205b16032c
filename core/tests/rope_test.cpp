#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/rope.h"
#include "core/utf8.h"

namespace scrivlane {
namespace {

// The deepest a sound tree over `bytes` may be: every leaf below the root holds at least about
// 500 bytes, the root has two or more children and every other inner node at least eight.
std::size_t depth_bound(std::size_t bytes) {
  const std::size_t leaves = bytes / 500 + 1;
  std::size_t depth = 0;
  for (std::size_t fits = 2; fits <= leaves; fits *= 8) ++depth;
  return depth;
}

std::string letters(std::size_t size) {
  std::string text;
  for (std::size_t i = 0; i < size; ++i) text.push_back(static_cast<char>('a' + i % 26));
  return text;
}

void expect_sound(const Rope& rope, const std::string& want) {
  EXPECT_EQ(rope.check_invariants(), "");
  EXPECT_LE(rope.depth(), depth_bound(rope.len_bytes()));
  EXPECT_EQ(rope.len_bytes(), want.size());
  EXPECT_TRUE(rope.to_string() == want);
}

// Each workload edits a rope and a plain string (ASCII, so characters are bytes) alike.
struct Workload {
  const char* name;
  std::size_t start_size;
  std::function<void(Rope&, std::string&)> run;
};

const Workload kWorkloads[] = {
    {"typing in the middle", 200'000,
     [](Rope& rope, std::string& want) {
       for (std::size_t i = 0; i < 5000; ++i) {
         rope.insert(100'000 + i, "x");
         want.insert(100'000 + i, 1, 'x');
       }
     }},
    {"typing at the start", 50'000,
     [](Rope& rope, std::string& want) {
       for (std::size_t i = 0; i < 5000; ++i) {
         rope.insert(0, "y");
         want.insert(0, 1, 'y');
       }
     }},
    {"typing into an empty text", 0,
     [](Rope& rope, std::string& want) {
       for (std::size_t i = 0; i < 20'000; ++i) {
         rope.insert(i, "z");
         want.push_back('z');
       }
     }},
    {"backspacing", 100'000,
     [](Rope& rope, std::string& want) {
       for (std::size_t i = 0; i < 20'000; ++i) {
         rope.remove(60'000 - i - 1, 60'000 - i);
         want.erase(60'000 - i - 1, 1);
       }
     }},
    {"deleting all but the ends", 1'000'000,
     [](Rope& rope, std::string& want) {
       rope.remove(700, want.size() - 300);
       want.erase(700, want.size() - 1000);
     }},
    {"deleting everything", 300'000,
     [](Rope& rope, std::string& want) {
       rope.remove(0, want.size());
       want.clear();
     }},
    {"deleting scattered large ranges", 1'000'000,
     [](Rope& rope, std::string& want) {
       for (std::size_t i = 0; i < 12; ++i) {
         const std::size_t at = (i * 7919 * 113) % (want.size() - 60'000);
         rope.remove(at, at + 50'000 + i);
         want.erase(at, 50'000 + i);
       }
     }},
    {"pasting a large text", 100'000,
     [](Rope& rope, std::string& want) {
       const std::string paste = letters(600'000);
       rope.insert(50'001, paste);
       want.insert(50'001, paste);
     }},
    {"removing past the end is clamped", 5000,
     [](Rope& rope, std::string& want) {
       rope.remove(4000, 99'999);
       want.resize(4000);
       rope.insert(99'999, "!");
       want.push_back('!');
     }},
};

TEST(Rope, StaysBalancedUnderEditing) {
  for (const Workload& workload : kWorkloads) {
    SCOPED_TRACE(workload.name);
    std::string want = letters(workload.start_size);
    Rope rope(want);
    workload.run(rope, want);
    expect_sound(rope, want);
  }
}

TEST(Rope, BulkBuildKeepsCharactersWholeAndCountsThem) {
  const std::string pattern = "ab中😀\r\n";  // 2 + 3 + 4 + 2 bytes, 6 characters, 7 UTF-16 units
  std::string text;
  for (int i = 0; i < 1'000'000; ++i) text += pattern;
  const Rope rope(text);
  expect_sound(rope, text);
  EXPECT_EQ(rope.len_chars(), 6'000'000u);
  EXPECT_EQ(rope.len_utf16(), 7'000'000u);
  EXPECT_EQ(rope.utf16_to_char(7 * 500'000 + 4), 6 * 500'000 + 3);  // inside the emoji
  EXPECT_EQ(rope.char_to_byte(6 * 500'000 + 4), 11 * 500'000 + 9);
}

// Counting takes sixteen bytes at a time and sums its tallies every few thousand bytes: every length
// and every mix of bytes (malformed ones too) counts as a byte at a time does.
TEST(Utf8Counts, AgreeWithAByteAtATimeCount) {
  const std::string pieces[] = {"a", "\n", "é", "中", "😀", "\xFF", "\x80", "\xF5", "\r\n"};
  std::uint32_t seed = 7;
  std::string text;
  for (std::size_t length = 0; length < 9000; length += 1 + length / 8) {
    while (text.size() < length) {
      seed = seed * 1103515245u + 12345u;
      text += pieces[(seed >> 16) % std::size(pieces)];
    }
    const std::string_view part = std::string_view(text).substr(0, length);
    utf8::TextCounts want{.bytes = part.size()};
    for (const char c : part) {
      const auto byte = static_cast<unsigned char>(c);
      want.chars += (byte & 0xC0) != 0x80;
      want.non_bmp += byte >= 0xF0;
      want.line_breaks += c == '\n';
    }
    ASSERT_EQ(utf8::count(part), want) << length;
  }
}

TEST(Rope, CopiesAreIndependent) {
  Rope original(letters(10'000));
  Rope copy = original;
  copy.remove(0, 9000);
  copy.insert(500, "copy");
  EXPECT_EQ(original.to_string(), letters(10'000));
  EXPECT_EQ(copy.len_chars(), 1004u);
  original = copy;
  EXPECT_EQ(original.to_string(), copy.to_string());
}

}  // namespace
}  // namespace scrivlane
