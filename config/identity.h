/*
 * Plain records of the application's name, version and package, filled in by build_context.
 */
#pragma once

#include <string_view>

namespace scrivlane::config {

struct SemVer {
  unsigned major = 0;
  unsigned minor = 0;
  unsigned patch = 0;
  // Defaulted equality compares all three parts, letting tests compare parsed versions directly.
  friend bool operator==(const SemVer&, const SemVer&) = default;
};

struct AppIdentity {
  std::string_view product_name;
  std::string_view version;
  SemVer semver;
  // Names the per-user application-data and log folders.
  std::string_view identifier;
};

struct PackageInfo {
  std::string_view name;
  std::string_view description;
};

}  // namespace scrivlane::config
