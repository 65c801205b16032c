#include "app/network/endpoints.h"

#include <cstdlib>

#include "url/url.h"

namespace scrivlane::network {
namespace {

bool is_loopback(const url::Url& parsed) {
  if (!parsed.host) return false;
  const std::string& host = parsed.host->text;
  return host == "localhost" || host == "[::1]" || (parsed.host->kind == url::HostKind::Ipv4 && host.starts_with("127."));
}

std::optional<std::string> configured(const char* variable, std::string_view built_in, std::string_view path) {
  std::string_view origin = built_in;
#ifdef SCRIVLANE_TEST_HOOKS
  if (const char* value = std::getenv(variable)) origin = value;
#else
  (void)variable;
#endif
  if (origin.empty()) return std::nullopt;
  return endpoint_url(origin, path);
}

}  // namespace

std::optional<std::string> endpoint_url(std::string_view origin, std::string_view path) {
  auto parsed = url::parse(origin);
  if (!parsed) return std::nullopt;
  const bool bare = parsed->host && parsed->username.empty() && parsed->password.empty() &&
                    (parsed->path.empty() || parsed->path == "/") && !parsed->query && !parsed->fragment;
  const bool allowed = parsed->scheme == "https" || (parsed->scheme == "http" && is_loopback(*parsed));
  if (!bare || !allowed) return std::nullopt;
  return url::origin(*parsed) + std::string(path);
}

Endpoints configured_endpoints() {
  return {
      .telemetry = configured("SCRIVLANE_TELEMETRY_ORIGIN", SCRIVLANE_TELEMETRY_ORIGIN, kTelemetryPath),
      .update = configured("SCRIVLANE_UPDATE_ORIGIN", SCRIVLANE_UPDATE_ORIGIN, kManifestPath),
  };
}

}  // namespace scrivlane::network
