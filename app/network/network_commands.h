#pragma once

#include <memory>

#include "app/command/command_table.h"
#include "app/network/network_state.h"

namespace scrivlane::network {

// `report_event` and `check_update`, on the process's shared HTTP client. Both answer from the
// client's thread once the exchange has ended; no worker waits on the network. `report_consent`
// takes the page's statistics switch.
void register_network_commands(CommandTable& table, std::shared_ptr<NetworkState> state);

}  // namespace scrivlane::network
