#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "config/asset_table.h"
#include "config/identity.h"
#include "config/permissions.h"
#include "config/security_policy.h"
#include "config/window_config.h"

namespace scrivlane::config {

// The application's built-in configuration: fixed at build time, never changed at run time.
struct Context {
  AppIdentity identity;
  PackageInfo package;
  MainWindowConfig window;
  SecurityPolicy policy;
  Permissions permissions;
  // The origin the pages are served from; the only origin that may call native commands.
  std::string_view app_scheme;
  std::string_view app_host;
  AssetTable assets;
};

Result<Context, std::string> build_context();

std::string app_origin(const Context& context);
// The policy text of a served HTML page: the script hashes of every script asset and the page's own.
std::string page_policy(const Context& context, std::string_view page_path);

Result<SemVer, std::string> parse_semver(std::string_view text);

}  // namespace scrivlane::config
