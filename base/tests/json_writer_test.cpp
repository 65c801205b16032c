#include "base/json_writer.h"

#include <gtest/gtest.h>

#include "base/json_value.h"
#include "base/utf8.h"

namespace scrivlane {
namespace {

TEST(Utf8, ReplacesEachMaximalIllFormedSubpart) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain é 😀", "plain é 😀"},
      {"a\xFF" "b", "a\uFFFD" "b"},
      {"\xE2\x82", "\uFFFD"},                    // truncated sequence: one replacement
      {"\xE2\x82" "a", "\uFFFD" "a"},
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},    // surrogate: the lead alone is the subpart
      {"\xC0\xAF", "\uFFFD\uFFFD"},              // overlong
      {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
      {"\xF0\x9F\x98", "\uFFFD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lossy_utf8(c.in), c.out) << c.in;
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
    // ASCII is passed over sixteen bytes at a time: the sequence at every offset of two such blocks.
    for (std::size_t at = 0; at <= 33; ++at) {
      const std::string padded = std::string(at, 'a') + c.in + std::string(33 - at, 'b');
      EXPECT_EQ(is_valid_utf8(padded), c.in == c.out) << at << " " << c.in;
    }
  }
}

TEST(JsonWriter, StringsRoundTripThroughAParser) {
  const std::string samples[] = {"", "quote \" backslash \\ slash /", std::string("nul \0 and \x1f", 11),
                                 "\n\r\t\b\f", "中文 😀", "bad \xC3 byte", "\xFF\xFE"};
  for (const std::string& s : samples) {
    std::string encoded;
    json::append_quoted(encoded, s);
    auto parsed = json::parse(encoded);
    ASSERT_TRUE(parsed) << encoded;
    EXPECT_EQ(parsed->get<std::string>(), lossy_utf8(s)) << encoded;
  }
  std::string escaped;
  json::append_quoted(escaped, "a\"\n\x01");
  EXPECT_EQ(escaped, "\"a\\\"\\n\\u0001\"");
}

// Text is scanned sixteen bytes at a time: every character that needs care, at every offset around
// two such blocks, must still be escaped or replaced, and so must several in one block.
TEST(JsonWriter, EscapesAtEveryOffsetOfABlock) {
  const std::string specials[] = {"\"", "\\", "\n", std::string(1, '\0'), "\x1f", "\x7f", "é", "😀", "\xFF", "\xE2\x82",
                                  "\"\n\\é\x01"};
  for (const std::string& special : specials) {
    for (std::size_t at = 0; at <= 33; ++at) {
      std::string s = std::string(at, 'a') + special + std::string(33 - at, 'b');
      std::string encoded;
      json::append_quoted(encoded, s);
      auto parsed = json::parse(encoded);
      ASSERT_TRUE(parsed) << encoded;
      EXPECT_EQ(parsed->get<std::string>(), lossy_utf8(s)) << encoded;
    }
  }
}

// A long text goes out through a buffer of the writer's own: what crosses its end arrives whole.
TEST(JsonWriter, EscapesATextLongerThanItsBuffer) {
  std::string s;
  for (int i = 0; s.size() < 100'000; ++i) s += std::string(static_cast<std::size_t>(i % 37), 'x') + "\"\n中\x02";
  std::string encoded;
  json::append_quoted(encoded, s);
  auto parsed = json::parse(encoded);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->get<std::string>(), s);
}

TEST(JsonWriter, WritesCompactNestedValues) {
  std::string out;
  json::Writer w(out);
  w.begin_object().key("path").string("/a.md").key("full").boolean(false).key("blocks").begin_array();
  for (const std::uint64_t id : {std::uint64_t{0}, std::uint64_t{18446744073709551615u}}) {
    w.begin_object().key("id").number(id).key("html").null().end_object();
  }
  w.end_array().key("x").raw("[1]").end_object();
  EXPECT_EQ(out,
            R"({"path":"/a.md","full":false,"blocks":[{"id":0,"html":null},)"
            R"({"id":18446744073709551615,"html":null}],"x":[1]})");
}

}  // namespace
}  // namespace scrivlane
