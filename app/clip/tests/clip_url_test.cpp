/*
 * Tests decode_base64url and read_clip_url. A local encoder produces the page's unpadded URL-safe
 * form, every length from 0 to 299 bytes is round-tripped with and without padding, and malformed
 * input is refused. Clip URLs are then split into their key and decoded text.
 */
#include "app/clip/clip_url.h"

#include <gtest/gtest.h>

namespace scrivlane::clip {
namespace {

// The page's encoding: URL-safe alphabet, padding removed.
std::string encode(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::size_t i = 0;
  // Each full 3-byte group becomes 4 characters. A remainder of 1 byte becomes 2 characters and 2
  // bytes become 3, so 4 bytes encode to 6 characters.
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0}) out.push_back(kAlphabet[v >> shift & 63]);
  }
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out.push_back(kAlphabet[v >> 18 & 63]);
    out.push_back(kAlphabet[v >> 12 & 63]);
    if (i + 1 < bytes.size()) out.push_back(kAlphabet[v >> 6 & 63]);
  }
  return out;
}

TEST(Base64Url, EveryLengthAndByteRoundTrips) {
  std::string bytes;
  for (int n = 0; n < 300; ++n) {
    SCOPED_TRACE(n);
    auto decoded = decode_base64url(encode(bytes));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, bytes);
    // Padding may be present as well.
    std::string padded = encode(bytes);
    while (padded.size() % 4 != 0) padded.push_back('=');
    EXPECT_EQ(decode_base64url(padded), bytes);
    // 37 is odd, so 37n+11 taken modulo 256 differs for each n in 0..255, and every byte value
    // appears.
    bytes.push_back(static_cast<char>(n * 37 + 11));
  }
}

TEST(Base64Url, RefusesWhatThePageNeverSends) {
  struct Case {
    const char* name;
    const char* text;
  };
  const Case cases[] = {
      {"standard alphabet plus", "ab+c"},
      {"standard alphabet slash", "ab/c"},
      {"space", "ab c"},
      {"percent escape", "ab%3D"},
      {"length leaving one", "abcde"},
      {"stray bits in the last character", "QR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(decode_base64url(c.text).has_value());
  }
}

TEST(ClipUrl, ReadsKeyAndText) {
  const std::string text = R"({"title":"Überschrift","html":"<p>x</p>","textLen":1,"images":[]})";
  auto message = read_clip_url("clip://localhost/c0123abc?" + encode(text));
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(message->key, "c0123abc");
  EXPECT_EQ(message->text, text);

  EXPECT_FALSE(read_clip_url("clip://localhost/c0123abc").has_value());
  // The encoding is well formed, but bytes that are not valid UTF-8 are refused as text.
  EXPECT_FALSE(read_clip_url("clip://localhost/c0123abc?" + encode("\xff\xfe")).has_value());
  EXPECT_FALSE(read_clip_url("http://localhost/c0123abc?" + encode(text)).has_value());
}

}  // namespace
}  // namespace scrivlane::clip
