#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "app/lib/command_table.h"
#include "core/result.h"

namespace scrivlane::shell {

using UriLauncher = std::function<Status<std::string>(std::string_view uri)>;

// open_external {raw}: checks that raw is an http or https URL and hands its normalised form to `launch`
// on a thread of its own; the reply does not wait. A launch that fails is logged.
void register_external_open_commands(CommandTable& table, UriLauncher launch);

}  // namespace scrivlane::shell
