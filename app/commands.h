#pragma once

#include "app/command/command_table.h"
#include "app/state.h"

namespace scrivlane {

// Every command of the application's areas, bound to the state they share. The shell adds its own
// window, dialog and opener commands to the same table.
CommandTable all_commands(const AppState& state);

}  // namespace scrivlane
