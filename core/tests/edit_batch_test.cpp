/*
 * Table-driven checks of Doc::apply_edits. Each case applies one batch to a fresh Doc and compares
 * the resulting text with either the applied byte ranges or the refusal message. A second test
 * compares a refusal's structured error fields.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/doc.h"

namespace scrivlane {
namespace {

struct BatchCase {
  const char* name;
  std::string text;
  std::vector<Edit> batch;
  std::string want_text;
  std::vector<AppliedEdit> want_applied;
  std::string want_error;  // the refusal message, empty when the batch is applied
};

// The expected message for batches that are not in descending, non-overlapping order; several
// cases below share it.
const std::string kUnordered = "编辑批次必须按 start 降序且互不重叠";

const BatchCase kCases[] = {
    {"worked example", "abcdef", {{4, 5, "XY"}, {1, 2, ""}}, "acdXYf", {{1, 2, 1, 1}, {4, 5, 3, 5}}, ""},
    {"empty batch", "abc", {}, "abc", {}, ""},
    {"nothing replaced by nothing", "abc", {{1, 1, ""}}, "abc", {{1, 1, 1, 1}}, ""},
    {"touching edits", "0123456789", {{5, 8, "X"}, {2, 5, ""}}, "01X89", {{2, 5, 2, 2}, {5, 8, 2, 3}}, ""},
    {"overlapping edits", "0123456789", {{5, 8, ""}, {2, 6, ""}}, "0123456789", {}, kUnordered},
    {"ascending edits", "0123456789", {{0, 1, ""}, {3, 4, ""}}, "0123456789", {}, kUnordered},
    {"two inserts at one offset", "0123456789", {{4, 4, "a"}, {4, 4, "b"}}, "0123ba456789",
     {{4, 4, 4, 5}, {4, 4, 5, 6}}, ""},
    {"start after end", "0123456789", {{3, 1, ""}}, "0123456789", {}, "编辑位置越界: 3..1，文档 UTF-16 长度 10"},
    {"end at the length appends", "abc", {{3, 3, "d"}}, "abcd", {{3, 3, 3, 4}}, ""},
    {"end one past the length", "abc", {{3, 4, ""}}, "abc", {}, "编辑位置越界: 3..4，文档 UTF-16 长度 3"},
    {"insert into an empty text", "", {{0, 0, "hi"}}, "hi", {{0, 0, 0, 2}}, ""},
    {"order is checked before bounds", "abc", {{0, 1, ""}, {3, 99, ""}}, "abc", {}, kUnordered},
    {"first edit out of range is named", "abc", {{50, 60, ""}, {10, 20, ""}}, "abc", {},
     "编辑位置越界: 50..60，文档 UTF-16 长度 3"},
    {"a refused batch applies nothing", "abc", {{2, 3, "X"}, {0, 9, ""}}, "abc", {}, kUnordered},
    {"start inside a surrogate pair takes the character", "😀", {{1, 2, ""}}, "", {{0, 4, 0, 0}}, ""},
    {"end inside a surrogate pair leaves the character", "😀", {{0, 1, ""}}, "😀", {{0, 0, 0, 0}}, ""},
    {"emoji length counts two units", "😀", {{2, 2, "!"}}, "😀!", {{4, 4, 4, 5}}, ""},
    {"two-byte character before the edit", "é1", {{1, 2, "23"}}, "é23", {{2, 3, 2, 4}}, ""},
    // The second edit touches the first at an offset inside the pair; it must not reach into the
    // first edit's inserted text.
    {"touching inside a surrogate pair", "😀", {{1, 2, "X"}, {0, 1, ""}}, "X", {{0, 0, 0, 0}, {0, 4, 0, 1}}, ""},
    {"CJK and CRLF", "中\r\n文", {{3, 4, "字"}, {1, 3, "\n"}}, "中\n字", {{3, 5, 3, 4}, {5, 8, 4, 7}}, ""},
};

TEST(ApplyEdits, Cases) {
  for (const BatchCase& c : kCases) {
    SCOPED_TRACE(c.name);
    Doc doc(c.text);
    const auto result = doc.apply_edits(c.batch);
    // The text is checked in every case, so a refused batch must also leave the text unchanged.
    EXPECT_EQ(doc.text(), c.want_text);
    if (c.want_error.empty()) {
      // The streamed message is evaluated only if the assertion fails, which is exactly when there
      // is an error to print.
      ASSERT_TRUE(result.ok()) << edit_error_message(result.error());
      EXPECT_EQ(*result, c.want_applied);
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(edit_error_message(result.error()), c.want_error);
    }
  }
}

TEST(ApplyEdits, OutOfRangeCarriesTheOffendingEdit) {
  Doc doc("abc");
  const Edit batch[] = {{7, 9, ""}};
  const auto result = doc.apply_edits(batch);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), (EditError{.kind = EditError::Kind::OutOfRange, .start = 7, .end = 9, .len = 3}));
}

}  // namespace
}  // namespace scrivlane
