#pragma once

#include <string_view>

#include "config/context.h"
#include "shell/platform.h"

namespace scrivlane::shell {

// Answers a request of the app's scheme from the embedded assets. "/" is the main page; HTML pages carry
// the content security policy with the script hashes.
SchemeResponse serve_asset(const config::Context& context, std::string_view host, std::string_view path);

}  // namespace scrivlane::shell
