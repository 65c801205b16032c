/*
 * Turns a built-in theme's JSON settings into CSS. The settings entry without a scope styles the
 * .code-block container. Each scoped entry becomes one rule, whose selectors are its
 * comma-separated scope selectors rewritten as chains of tok- classes. theme_css looks the theme
 * up in the theme set and aborts if it is missing or its JSON does not have the expected shape.
 * dark_theme_css and light_theme_css keep their two sheets in function-local statics.
 */
#include "render/theme_css.h"

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "render/grammar_set.h"

namespace scrivlane::render {
namespace {

constexpr std::string_view class_prefix = "tok-";
constexpr std::string_view block_selector = ".code-block";

// Because this is noreturn, theme_css has no path that returns without a full sheet.
[[noreturn]] void stop(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::abort();
}

// Blank input gives an empty string, for which css_selector produces no selector.
std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\n");
  return std::string(text.substr(first, last - first + 1));
}

// "meta.function entity.name" becomes ".tok-meta.tok-function .tok-entity.tok-name".
std::string css_selector(std::string_view scope_selector) {
  std::string out;
  std::size_t from = 0;
  while (from < scope_selector.size()) {
    // Spaces separate descendant scopes and dots separate the parts of one scope. Runs of spaces
    // and empty parts add nothing, so "a..b" gives ".tok-a.tok-b".
    std::size_t space = scope_selector.find(' ', from);
    if (space == std::string_view::npos) space = scope_selector.size();
    const std::string_view scope = scope_selector.substr(from, space - from);
    if (!scope.empty()) {
      if (!out.empty()) out += ' ';
      std::size_t part_from = 0;
      // The <= lets the part after the last dot be read. Setting part_from to size + 1 then ends
      // the loop.
      while (part_from <= scope.size()) {
        std::size_t dot = scope.find('.', part_from);
        if (dot == std::string_view::npos) dot = scope.size();
        if (dot > part_from) out.append(".").append(class_prefix).append(scope.substr(part_from, dot - part_from));
        part_from = dot + 1;
      }
    }
    from = space + 1;
  }
  return out;
}

std::string declarations(const nlohmann::json& settings, const char* foreground_property) {
  std::string out;
  const auto add = [&](std::string_view property, std::string_view value) {
    out.append("  ").append(property).append(": ").append(value).append(";\n");
  };
  // at().get<std::string>() throws a json exception for a value that is not a string, and
  // theme_css turns that into an abort. Both calls in generate pass "color" as the foreground
  // property.
  if (settings.contains("foreground")) add(foreground_property, settings.at("foreground").get<std::string>());
  if (settings.contains("background")) add("background-color", settings.at("background").get<std::string>());
  // An absent fontStyle gives "". The substring tests mean "bold italic" adds both declarations.
  const std::string style = settings.value("fontStyle", std::string());
  if (style.find("italic") != std::string::npos) add("font-style", "italic");
  if (style.find("bold") != std::string::npos) add("font-weight", "bold");
  if (style.find("underline") != std::string::npos) add("text-decoration", "underline");
  return out;
}

std::string generate(const ThemeEntry& theme) {
  std::string css = "/* " + theme.name + " */\n";
  for (const nlohmann::json& rule : theme.raw->at("settings")) {
    const nlohmann::json& settings = rule.at("settings");
    // The unscoped entry holds the theme's defaults. For the dark theme, the tests expect its
    // background #2b303b on .code-block.
    if (!rule.contains("scope")) {
      const std::string body = declarations(settings, "color");
      if (!body.empty()) css.append(block_selector).append(" {\n").append(body).append("}\n");
      continue;
    }
    const std::string body = declarations(settings, "color");
    // A scoped entry that sets no declaration is dropped rather than written as an empty rule.
    if (body.empty()) continue;
    std::string selectors;
    const std::string scopes = rule.at("scope").get<std::string>();
    std::size_t from = 0;
    // For example, "comment, string.quoted" gives ".tok-comment,\n.tok-string.tok-quoted". A
    // trailing comma gives an empty selector, which is skipped.
    while (from <= scopes.size()) {
      std::size_t comma = scopes.find(',', from);
      if (comma == std::string::npos) comma = scopes.size();
      const std::string selector = css_selector(trim(std::string_view(scopes).substr(from, comma - from)));
      if (!selector.empty()) selectors.append(selectors.empty() ? "" : ",\n").append(selector);
      from = comma + 1;
    }
    if (!selectors.empty()) css.append(selectors).append(" {\n").append(body).append("}\n");
  }
  return css;
}

}  // namespace

std::string theme_css(std::string_view theme_name) {
  const ThemeEntry* theme = find_theme(theme_set(), theme_name);
  if (theme == nullptr) stop("内置主题 " + std::string(theme_name) + " 缺失");
  try {
    return generate(*theme);
  } catch (const nlohmann::json::exception&) {
    stop("主题 CSS 生成不应失败");
  }
}

const std::string& dark_theme_css() {
  // The static is initialized once, even with concurrent first calls, and the returned reference
  // stays valid for the life of the process.
  static const std::string css = theme_css("base16-ocean.dark");
  return css;
}

const std::string& light_theme_css() {
  static const std::string css = theme_css("InspiredGitHub");
  return css;
}

}  // namespace scrivlane::render
