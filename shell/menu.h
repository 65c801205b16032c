#pragma once

#include <string_view>
#include <vector>

namespace scrivlane::shell {

// Items the platform provides itself: they do their usual work and send nothing to the page.
enum class StandardItem { About, Cut, Copy, Paste, SelectAll };

struct MenuItem {
  enum class Kind { Own, Separator, Standard } kind = Kind::Own;
  std::string_view id;
  std::string_view label;
  // In the toolkit-neutral notation "CmdOrCtrl+Shift+Z"; empty when the item has none.
  std::string_view accelerator;
  StandardItem standard = StandardItem::About;
};

struct Submenu {
  std::string_view title;
  std::vector<MenuItem> items;
};

using Menu = std::vector<Submenu>;

// The application's menu bar. Choosing an own item sends its id to the page; nothing else happens natively.
Menu build_menu();

}  // namespace scrivlane::shell
