/*
 * Checks the generated theme sheets through their text. Both built-in themes give a .code-block
 * rule and otherwise only tok- selectors, and several scopes become a descendant selector. Classes
 * the highlighter emits for a C snippet have rules in both sheets, the cached sheets are built
 * once, and an unknown theme aborts.
 */
#include "render/theme_css.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "render/code_block_renderer.h"

namespace scrivlane::render {
namespace {

// The cast to unsigned char keeps negative char values, which isalnum does not accept, away from
// it.
bool is_class_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; }

// Comments are cut first because each sheet opens with a comment naming its theme, and
// "base16-ocean.dark" there would otherwise yield the class name "dark".
std::string without_comments(const std::string& css) {
  std::string out;
  for (std::size_t at = 0; at < css.size();) {
    const std::size_t open = css.find("/*", at);
    out += css.substr(at, open - at);
    if (open == std::string::npos) break;
    at = css.find("*/", open) + 2;
  }
  return out;
}

// The names that follow `marker`: "." in a style sheet, "tok-" in HTML.
std::set<std::string> names_after(const std::string& text, std::string_view marker) {
  std::set<std::string> names;
  for (std::size_t at = 0; (at = text.find(marker, at)) != std::string::npos;) {
    const std::size_t from = at + marker.size();
    std::size_t end = from;
    while (end < text.size() && is_class_char(text[end])) ++end;
    // A marker not followed by a class character adds nothing, and the scan resumes after the name
    // it read.
    if (end > from) names.insert(text.substr(from, end - from));
    at = end;
  }
  return names;
}

TEST(ThemeCss, BothThemesStyleTheBlockAndOnlyTokClasses) {
  const struct {
    std::string name;
    std::string background;
  } themes[] = {{"base16-ocean.dark", "#2b303b"}, {"InspiredGitHub", "#ffffff"}};
  for (const auto& theme : themes) {
    const std::string css = theme_css(theme.name);
    EXPECT_NE(css.find(".code-block {\n  color: "), std::string::npos) << theme.name;
    EXPECT_NE(css.find("background-color: " + theme.background), std::string::npos) << theme.name;
    for (const std::string& name : names_after(without_comments(css), ".")) {
      EXPECT_TRUE(name == "code-block" || name.starts_with("tok-")) << theme.name << ": " << name;
    }
  }
}

TEST(ThemeCss, SeveralScopesBecomeADescendantSelector) {
  EXPECT_NE(theme_css("base16-ocean.dark").find(".tok-markup.tok-heading .tok-punctuation.tok-definition.tok-heading"),
            std::string::npos);
}

TEST(ThemeCss, HighlightedCommentsAndKeywordsHaveRulesInBothSheets) {
  const std::string html = CodeBlockRenderer().highlight_block("c", "/* note */\nreturn 0;\n");
  const std::set<std::string> used = names_after(html, "tok-");
  // ASSERT ends the test if the highlighter did not emit the class, so the sheet checks run only
  // for classes actually used.
  for (const std::string name : {"comment", "keyword"}) {
    ASSERT_TRUE(used.contains(name)) << html;
    EXPECT_NE(dark_theme_css().find(".tok-" + name), std::string::npos) << name;
    EXPECT_NE(light_theme_css().find(".tok-" + name), std::string::npos) << name;
  }
}

TEST(ThemeCss, TheTwoSheetsAreMadeOncePerProcess) {
  // Equal addresses show that each sheet is one function-local static, returned by reference on
  // every call.
  EXPECT_EQ(&dark_theme_css(), &dark_theme_css());
  EXPECT_EQ(&light_theme_css(), &light_theme_css());
  EXPECT_EQ(dark_theme_css(), theme_css("base16-ocean.dark"));
  EXPECT_EQ(light_theme_css(), theme_css("InspiredGitHub"));
  EXPECT_NE(dark_theme_css(), light_theme_css());
}

TEST(ThemeCssDeathTest, AMissingBuiltInThemeStopsTheProcess) {
  // The message is expected to contain the name of the missing theme.
  EXPECT_DEATH(theme_css("Solarized"), ::testing::HasSubstr("内置主题 Solarized 缺失"));
}

}  // namespace
}  // namespace scrivlane::render
