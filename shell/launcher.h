#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace scrivlane::shell {

// Hands a URI to the desktop's default handler for it and waits until the handler was started.
Status<std::string> launch_default_for_uri(std::string_view uri);

}  // namespace scrivlane::shell
