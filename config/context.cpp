/*
 * Builds the fixed application context and derives strings from it. parse_semver checks the
 * hard-coded version, and build_context fills every section and the asset table. build_context
 * refuses a table that lacks the main window's page. app_origin and page_policy are computed from
 * a built context on demand.
 */
#include "config/context.h"

#include <charconv>
#include <vector>

namespace scrivlane::config {

Result<SemVer, std::string> parse_semver(std::string_view text) {
  unsigned parts[3] = {0, 0, 0};
  const char* at = text.data();
  const char* end = text.data() + text.size();
  // Each pass reads one decimal part with from_chars, which accepts no sign or spaces. The part
  // must then be followed by a dot, or, for the last part, by the end of the text.
  for (int i = 0; i < 3; ++i) {
    const auto [next, ec] = std::from_chars(at, end, parts[i]);
    // A part of several digits starting with 0, like 01, is rejected; a lone 0 is accepted.
    const bool leading_zero = *at == '0' && next - at > 1;
    const bool separator_ok = i < 2 ? (next != end && *next == '.') : next == end;
    if (ec != std::errc() || leading_zero || !separator_ok) return Err{"invalid version \"" + std::string(text) + "\""};
    // Steps over the dot; after the last part this points one past end but is not read again.
    at = next + 1;
  }
  return SemVer{parts[0], parts[1], parts[2]};
}

Result<Context, std::string> build_context() {
  // The literal is parsed here, so a malformed version makes build_context fail instead of
  // yielding a zeroed SemVer.
  constexpr std::string_view version = "0.3.9";
  auto semver = parse_semver(version);
  if (!semver) return Err{semver.error()};
  Context context{
      .identity = {.product_name = "Scrivlane", .version = version, .semver = *semver,
                   .identifier = "com.scrivlane.desktop"},
      .package = {.name = "scrivlane-app",
                  .description = "桌面壳：注册命令、管理窗口，不含业务逻辑"},
      .window = {.label = "main", .page = "index.html", .title = "", .inner_size = {1200, 800},
                 .min_inner_size = {640, 400}},
      .policy = {.font_origin = "https://cdn.jsdelivr.net"},
      .permissions = {.window_label = "main",
                      .core_sets = {"core:path:default", "core:event:default", "core:window:default",
                                    "core:webview:default", "core:app:default", "core:image:default",
                                    "core:resources:default", "core:menu:default", "core:tray:default"},
                      .dialog_requests = {"open", "save", "message"}},
      .app_scheme = "scrivlane",
      .app_host = "app",
      .assets = build_asset_table(),
  };
  // Asset paths begin with a slash and window.page does not, so one is added; here the lookup is
  // /index.html.
  if (!context.assets.entries.contains("/" + std::string(context.window.page))) {
    return Err{"the embedded assets hold no " + std::string(context.window.page)};
  }
  return context;
}

std::string app_origin(const Context& context) {
  return std::string(context.app_scheme) + "://" + std::string(context.app_host);
}

std::string page_policy(const Context& context, std::string_view page_path) {
  // Copied so the shared list stays untouched; a page with no entry gets only the shared hashes.
  std::vector<std::string_view> hashes = context.assets.script_hashes;
  if (const auto page = context.assets.page_hashes.find(page_path); page != context.assets.page_hashes.end()) {
    hashes.insert(hashes.end(), page->second.begin(), page->second.end());
  }
  return policy_text_with_hashes(context.policy, hashes);
}

}  // namespace scrivlane::config
