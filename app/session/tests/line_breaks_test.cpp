#include "app/session/line_breaks.h"

#include <gtest/gtest.h>

namespace scrivlane::session {
namespace {

TEST(LineBreaks, DominantStyleAndNormalisation) {
  const struct {
    std::string text;
    LineBreak style;
    std::string lf;
  } cases[] = {
      {"", LineBreak::Lf, ""},
      {"a\nb\n", LineBreak::Lf, "a\nb\n"},
      {"a\r\nb\r\n", LineBreak::CrLf, "a\nb\n"},
      {"a\rb\r", LineBreak::Cr, "a\nb\n"},
      {"\r\r\n\n", LineBreak::Lf, "\n\n\n"},            // one of each: ties go to "\n"
      {"a\r\nb\r\nc\nd", LineBreak::CrLf, "a\nb\nc\nd"},  // mixed: the majority wins
      {"a\r\r\nb\r", LineBreak::Cr, "a\n\nb\n"},
      {"\r\n\r", LineBreak::CrLf, "\n\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dominant_line_break(c.text), c.style) << c.text;
    EXPECT_EQ(to_lf(c.text), c.lf) << c.text;
  }
}

// A whole file is counted and converted at once, in place: long runs of each style, mixed.
TEST(LineBreaks, LongFilesOfMixedStyles) {
  std::string text;
  std::string lf;
  for (int i = 0; i < 3000; ++i) {
    const char* const breaks[] = {"\r\n", "\n", "\r\n", "\r"};
    text += "line " + std::to_string(i) + breaks[i % 4];
    lf += "line " + std::to_string(i) + "\n";
  }
  EXPECT_EQ(dominant_line_break(text), LineBreak::CrLf);
  EXPECT_EQ(dominant_line_break(lf), LineBreak::Lf);
  std::string converted = text;
  make_lf(converted);
  EXPECT_EQ(converted, lf);
  EXPECT_EQ(to_lf(text), lf);
}

TEST(LineBreaks, UniformFilesRoundTrip) {
  for (const std::string_view text : {"a\r\n\r\nb\r\n", "\ra\rb", "x\ny\n\n", "no break"}) {
    EXPECT_EQ(from_lf(to_lf(text), dominant_line_break(text)), text);
  }
}

}  // namespace
}  // namespace scrivlane::session
