#include "app/network/endpoints.h"

#include <gtest/gtest.h>

#include "tests/support/env_var.h"

namespace scrivlane::network {
namespace {

TEST(Endpoints, TakeABareHttpsOriginOrPlainHttpOnLoopbackOnly) {
  const struct {
    const char* origin;
    std::optional<std::string> url;
  } cases[] = {
      {"https://stats.example.com", "https://stats.example.com/api/telemetry"},
      {"https://Stats.Example.com:8443/", "https://stats.example.com:8443/api/telemetry"},
      {"http://127.0.0.1:5000", "http://127.0.0.1:5000/api/telemetry"},
      {"http://localhost:5000/", "http://localhost:5000/api/telemetry"},
      {"http://[::1]:5000", "http://[::1]:5000/api/telemetry"},
      {"http://stats.example.com", std::nullopt},
      {"http://127.0.0.1.example.com", std::nullopt},
      {"https://stats.example.com/prefix", std::nullopt},
      {"https://stats.example.com/?q", std::nullopt},
      {"https://user:secret@stats.example.com", std::nullopt},
      {"ftp://stats.example.com", std::nullopt},
      {"stats.example.com", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin);
    EXPECT_EQ(endpoint_url(c.origin, kTelemetryPath), c.url);
  }
}

TEST(Endpoints, TheEnvironmentReplacesTheBuildSettingsAndEmptyMeansNone) {
#ifndef SCRIVLANE_TEST_HOOKS
  GTEST_SKIP() << "builds without test hooks take the build settings only";
#endif
  {
    testing::EnvVar telemetry("SCRIVLANE_TELEMETRY_ORIGIN", "http://127.0.0.1:9");
    testing::EnvVar update("SCRIVLANE_UPDATE_ORIGIN", "");
    const Endpoints endpoints = configured_endpoints();
    EXPECT_EQ(endpoints.telemetry, "http://127.0.0.1:9/api/telemetry");
    EXPECT_EQ(endpoints.update, std::nullopt);
  }
  testing::EnvVar telemetry("SCRIVLANE_TELEMETRY_ORIGIN", std::nullopt);
  testing::EnvVar update("SCRIVLANE_UPDATE_ORIGIN", "https://updates.example.com");
  EXPECT_EQ(configured_endpoints().update, "https://updates.example.com/latest.json");
}

}  // namespace
}  // namespace scrivlane::network
