#include "render/theme_css.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "render/code_block_renderer.h"

namespace scrivlane::render {
namespace {

std::set<std::string> classes_in(const std::string& text, const std::regex& pattern) {
  std::set<std::string> classes;
  for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) classes.insert((*it)[1]);
  return classes;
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
    const std::string rules = std::regex_replace(css, std::regex(R"(/\*[^*]*\*/)"), "");
    for (const std::string& name : classes_in(rules, std::regex(R"(\.([A-Za-z0-9_-]+))"))) {
      EXPECT_TRUE(name == "code-block" || name.starts_with("tok-")) << theme.name << ": " << name;
    }
  }
}

TEST(ThemeCss, SeveralScopesBecomeADescendantSelector) {
  EXPECT_NE(theme_css("base16-ocean.dark").find(".tok-markup.tok-heading .tok-punctuation.tok-definition.tok-heading"),
            std::string::npos);
}

TEST(ThemeCss, HighlightedCommentsAndKeywordsHaveRulesInBothSheets) {
  const std::string html = CodeBlockRenderer().highlight_block(
      "<pre><code class=\"language-c\">/* note */\nreturn 0;\n</code></pre>\n");
  const std::set<std::string> used = classes_in(html, std::regex(R"(\b(tok-[a-z]+))"));
  for (const std::string name : {"tok-comment", "tok-keyword"}) {
    ASSERT_TRUE(used.contains(name)) << html;
    EXPECT_NE(dark_theme_css().find("." + name), std::string::npos) << name;
    EXPECT_NE(light_theme_css().find("." + name), std::string::npos) << name;
  }
}

TEST(ThemeCss, TheTwoSheetsAreMadeOncePerProcess) {
  EXPECT_EQ(&dark_theme_css(), &dark_theme_css());
  EXPECT_EQ(&light_theme_css(), &light_theme_css());
  EXPECT_EQ(dark_theme_css(), theme_css("base16-ocean.dark"));
  EXPECT_EQ(light_theme_css(), theme_css("InspiredGitHub"));
  EXPECT_NE(dark_theme_css(), light_theme_css());
}

TEST(ThemeCssDeathTest, AMissingBuiltInThemeStopsTheProcess) {
  EXPECT_DEATH(theme_css("Solarized"), "内置主题 Solarized 缺失");
}

}  // namespace
}  // namespace scrivlane::render
