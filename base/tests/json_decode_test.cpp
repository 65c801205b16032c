/*
 * Exercises the JSON layer in three ways. Typed decoding into a record type described by a
 * json::Record specialisation, and into string maps, is checked against exact error texts. The
 * untyped parse() tree is also checked, including repeated keys and the nesting limit. Each
 * decode_text call returns an expected-like result: the value on success, the message from error()
 * on failure.
 */
#include "base/json_decode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace scrivlane {
namespace {

// Sample covers one member of each kind the decoder must handle: string, bool, 32-bit unsigned,
// optional string and a vector of 64-bit unsigned.
struct Sample {
  std::string provider;
  bool enabled = false;
  std::uint32_t count = 0;
  std::optional<std::string> note;
  std::vector<std::uint64_t> ids;
};

}  // namespace

// The specialisation gives the decoder the type name used in "expected struct Sample" and maps
// each JSON key to a member pointer.
template <>
struct json::Record<Sample> {
  static constexpr std::string_view name = "struct Sample";
  static constexpr auto fields = std::tuple{
      json::field("provider", &Sample::provider), json::field("enabled", &Sample::enabled),
      json::field("count", &Sample::count), json::field("note", &Sample::note), json::field("ids", &Sample::ids)};
};

namespace {

TEST(JsonDecode, AcceptsRecordsAndIgnoresUnknownKeys) {
  // Leading space, a trailing CRLF and unknown keys are all accepted, even when an unknown key
  // repeats. The largest u32 value decodes intact, and the absent optional note stays empty.
  auto ok = json::decode_text<Sample>(
      " {\"provider\":\"a\",\"extra\":1,\"extra\":2,\"enabled\":true,\"count\":4294967295,\"ids\":[1,2]}\r\n");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->provider, "a");
  EXPECT_TRUE(ok->enabled);
  EXPECT_EQ(ok->count, 4294967295u);
  EXPECT_EQ(ok->note, std::nullopt);
  EXPECT_EQ(ok->ids, (std::vector<std::uint64_t>{1, 2}));

  // An explicit null and an absent key both leave the optional note empty, while a string fills
  // it.
  auto with_null = json::decode_text<Sample>(R"({"provider":"","enabled":false,"count":0,"note":null,"ids":[]})");
  ASSERT_TRUE(with_null) << with_null.error();
  EXPECT_EQ(with_null->note, std::nullopt);
  auto with_note = json::decode_text<Sample>(R"({"provider":"","enabled":false,"count":0,"note":"n","ids":[]})");
  ASSERT_TRUE(with_note) << with_note.error();
  EXPECT_EQ(with_note->note, "n");
}

// Each case is expected to fail with one exact message. When a text has several faults, only the
// first one met in reading order is reported. For example, with "enabled":1 and "count":true, the
// error names enabled. With provider:true, the type error comes before the missing count and ids
// fields.
TEST(JsonDecode, ReportsTheFirstProblemWithTheUsualTexts) {
  const std::string base = R"("provider":"p","enabled":true,"count":1,"ids":[])";
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {R"({"provider":"p","count":1,"ids":[]})", "missing field `enabled`"},
      {"{" + base + R"(,"enabled":false})", "duplicate field `enabled`"},
      {R"({"provider":"p","enabled":"yes","count":1,"ids":[]})",
       "invalid type: string \"yes\", expected a boolean"},
      {R"({"provider":null,"enabled":true,"count":1,"ids":[]})", "invalid type: null, expected a string"},
      {R"({"provider":7,"enabled":true,"count":1,"ids":[]})", "invalid type: integer `7`, expected a string"},
      {R"({"provider":"p","enabled":true,"count":-1,"ids":[]})", "invalid value: integer `-1`, expected u32"},
      {R"({"provider":"p","enabled":true,"count":4294967296,"ids":[]})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"provider":"p","enabled":true,"count":1.5,"ids":[]})",
       "invalid type: floating point `1.5`, expected u32"},
      {R"({"provider":"p","enabled":true,"count":1,"ids":["x"]})", "invalid type: string \"x\", expected u64"},
      {R"({"provider":"p","enabled":true,"count":1,"ids":{}})", "invalid type: map, expected a sequence"},
      {R"({"provider":"p","enabled":1,"count":true,"ids":[]})", "invalid type: integer `1`, expected a boolean"},
      {R"({"provider":true,"enabled":"x"})", "invalid type: boolean `true`, expected a string"},
      {"{\"provider\":\"p\",\"enabled\":\"a\\\"b\\n\"}", "invalid type: string \"a\\\"b\\n\", expected a boolean"},
      {"[1,2]", "invalid type: sequence, expected struct Sample"},
      {"{" + base + "} x", "trailing characters at line 1 column 52"},
      {"{" + base + "}\n{}", "trailing characters at line 2 column 1"},
      {"\xEF\xBB\xBF{" + base + "}", "expected value at line 1 column 1"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{\"provider\":", "EOF while parsing a value at line 1 column 12"},
  };
  // Column numbers are 1-based. base is 48 characters, so "{" + base + "}" ends at column 50, and
  // " x" puts the stray x at 52. The empty text reports column 0, and "{\"provider\":" ends at
  // column 12. A leading byte-order mark is not skipped and fails at column 1.
  for (const auto& c : cases) {
    auto result = json::decode_text<Sample>(c.text);
    ASSERT_FALSE(result) << c.text;
    EXPECT_EQ(result.error(), c.error) << c.text;
  }
}

// Map values must all have the mapped type. Unlike unknown record keys, a repeated map key is an
// error.
TEST(JsonDecode, MapsTakeValuesOfOneTypeAndRefuseRepeatedKeys) {
  using Map = std::map<std::string, std::string>;
  auto ok = json::decode_text<Map>(R"({"b":"2","a":""})");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(*ok, (Map{{"a", ""}, {"b", "2"}}));
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"a":"1","a":"2"})", "duplicate key `a`"},
      {R"({"a":1})", "invalid type: integer `1`, expected a string"},
      {R"(["a"])", "invalid type: sequence, expected a map"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto result = json::decode_text<Map>(c.text);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
  }
}

// parse() keeps every member, so size() counts both "a" entries. find_member returns the last
// match, and nullptr for a missing key or a non-object. member_count counts the repeats.
TEST(JsonParse, KeepsRepeatedKeysAndFindsTheLast) {
  auto value = json::parse(R"({"a":1,"b":2,"a":3})");
  ASSERT_TRUE(value);
  EXPECT_EQ(value->size(), 3u);
  ASSERT_NE(json::find_member(*value, "a"), nullptr);
  EXPECT_EQ(*json::find_member(*value, "a"), 3);
  EXPECT_EQ(json::find_member(*value, "c"), nullptr);
  EXPECT_EQ(json::find_member(json::Value::array(), "a"), nullptr);
  EXPECT_EQ(json::member_count(*value, "a"), 2u);
  EXPECT_EQ(json::member_count(*value, "b"), 1u);
  EXPECT_EQ(json::member_count(json::Value::array(), "a"), 0u);
}

// Nesting is refused past kMaxDepth before anything walks the value, however deep the text goes.
TEST(JsonParse, RefusesNestingBeyondTheLimit) {
  // Builds depth opening brackets followed by as many closing ones.
  const auto nested = [](std::size_t depth, char open, char close) {
    return std::string(depth, open) + std::string(depth, close);
  };
  // Exactly kMaxDepth levels still parse; one more must fail.
  EXPECT_TRUE(json::parse(nested(json::kMaxDepth, '[', ']')));
  const struct {
    std::string name;
    std::string text;
    std::string error;
  } cases[] = {
      {"one level too deep", nested(json::kMaxDepth + 1, '[', ']'), "recursion limit exceeded at line 1 column 129"},
      {"a 200 KB line", "{\"args\":" + nested(100'000, '[', ']') + "}", "recursion limit exceeded at line 1 column 136"},
      {"objects", std::string(200, ' ') + [] {
         std::string text;
         for (int i = 0; i < 200; ++i) text += "{\"a\":";
         return text + "1" + std::string(200, '}');
       }(), "recursion limit exceeded at line 1 column 841"},
  };
  // The error column is that of the first opener past the limit. For the objects case, this is the
  // 200 spaces, plus kMaxDepth five-character {"a": prefixes, plus one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = json::parse(c.text);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), c.error);
  }
  // Brackets inside strings are text, not nesting.
  const auto in_string = json::parse("[\"" + std::string(1000, '[') + "\\\"{\"]");
  ASSERT_TRUE(in_string) << in_string.error();
  EXPECT_EQ((*in_string)[0].get<std::string>(), std::string(1000, '[') + "\"{");
}

}  // namespace
}  // namespace scrivlane
