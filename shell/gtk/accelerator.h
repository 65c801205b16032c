#pragma once

#include <string>
#include <string_view>

namespace scrivlane::shell::gtk {

// "CmdOrCtrl+Shift+Z" in GTK's accelerator syntax: "<Control><Shift>z". The command key is Control here.
std::string gtk_accelerator(std::string_view neutral);

}  // namespace scrivlane::shell::gtk
