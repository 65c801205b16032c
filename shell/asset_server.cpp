/*
 * Answers the app's scheme requests from bundled assets. Another host gets 404, and an empty or
 * root path maps to the window's page. A missing asset gets 404, a read failure gets 500 with its
 * message, and HTML pages carry a Content-Security-Policy header.
 */
#include "shell/asset_server.h"

#include <string>

namespace scrivlane::shell {

namespace {

SchemeResponse plain(int status, std::string text) {
  return {.status = status, .content_type = "text/plain; charset=utf-8", .body = std::move(text), .headers = {}};
}

}  // namespace

SchemeResponse serve_asset(const config::Context& context, std::string_view host, std::string_view path) {
  if (host != context.app_host) return plain(404, "not found");
  const std::string page = path.empty() || path == "/" ? "/" + std::string(context.window.page) : std::string(path);
  auto bytes = config::asset_bytes(context.assets, page);
  // An empty result means there is no such asset. A failed read is a present result holding an
  // error.
  if (!bytes) return plain(404, "not found: " + page);
  if (!bytes->ok()) return plain(500, bytes->error());
  SchemeResponse response{.status = 200,
                          .content_type = std::string(config::content_type_for(page)),
                          .body = std::move(bytes->value()),
                          .headers = {}};
  if (page.ends_with(".html")) response.headers.emplace_back("Content-Security-Policy", config::page_policy(context, page));
  return response;
}

}  // namespace scrivlane::shell
