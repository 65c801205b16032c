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

TEST(LineBreaks, UniformFilesRoundTrip) {
  for (const std::string_view text : {"a\r\n\r\nb\r\n", "\ra\rb", "x\ny\n\n", "no break"}) {
    EXPECT_EQ(from_lf(to_lf(text), dominant_line_break(text)), text);
  }
}

}  // namespace
}  // namespace scrivlane::session
