#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace scrivlane::network {

inline constexpr std::string_view kTelemetryPath = "/api/telemetry";
inline constexpr std::string_view kManifestPath = "/latest.json";

// Where usage reports and the update check go. None means that nothing is sent, and no update is
// offered.
struct Endpoints {
  std::optional<std::string> telemetry{};
  std::optional<std::string> update{};
};

// The origins are build settings (CMake cache variables SCRIVLANE_TELEMETRY_ORIGIN and
// SCRIVLANE_UPDATE_ORIGIN, empty by default). Builds with test hooks let the environment variables
// of the same names replace them, an empty value meaning none, so tests can point them at a local
// server and never reach the maker's.
Endpoints configured_endpoints();

// `origin` joined with `path`, when `origin` is a bare https origin ("https://host[:port]", a
// trailing "/" allowed). Plain http is taken only for the loopback host, which is where tests serve.
std::optional<std::string> endpoint_url(std::string_view origin, std::string_view path);

}  // namespace scrivlane::network
