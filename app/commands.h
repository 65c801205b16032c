#pragma once

#include "app/lib/command_table.h"

namespace scrivlane {

// Every command the page can invoke: each area registers its own here.
CommandTable all_commands();

}  // namespace scrivlane
