#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string_view>

#include "shell/menu.h"

namespace scrivlane::shell::gtk {

// What the platform's standard items act on.
struct StandardActions {
  std::function<void(StandardItem)> run;
};

// Adds the actions behind the menu to `app` and answers the menu bar's model (the caller owns it). Own
// items call `on_choice` with their id.
GMenuModel* install_menu(GtkApplication* app, const Menu& menu, std::function<void(std::string_view id)> on_choice,
                         StandardActions standard);

// The own items' accelerators on `window`, handled before the web view sees the keys so that the page's
// editor cannot swallow them.
void install_shortcuts(GtkWindow* window, const Menu& menu);

}  // namespace scrivlane::shell::gtk
