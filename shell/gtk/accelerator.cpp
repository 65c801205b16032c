#include "shell/gtk/accelerator.h"

#include <array>
#include <cctype>
#include <utility>

namespace scrivlane::shell::gtk {

namespace {

// Maps the punctuation keys GTK names by word; any other single character is lowercased (for
// example "Z" becomes "z"), and longer names such as "F5" pass unchanged.
std::string gtk_key(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> named{{
      {"\\", "backslash"}, {"/", "slash"}, {",", "comma"}, {".", "period"}, {"=", "equal"}, {"-", "minus"}}};
  for (const auto& [neutral, gtk] : named) {
    if (key == neutral) return std::string(gtk);
  }
  if (key.size() == 1) return std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(key[0]))));
  return std::string(key);
}

}  // namespace

// Converts a "+"-joined accelerator to GTK syntax: each leading known modifier becomes its
// bracketed GTK name, and what is left is the key.
std::string gtk_accelerator(std::string_view neutral) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> modifiers{{
      {"CmdOrCtrl", "<Control>"}, {"CommandOrControl", "<Control>"}, {"Ctrl", "<Control>"},
      {"Control", "<Control>"}, {"Shift", "<Shift>"}, {"Alt", "<Alt>"}, {"Super", "<Super>"}}};
  std::string out;
  while (true) {
    // The key itself may be "+", so only split on a "+" that has something after it.
    const std::size_t plus = neutral.find('+', 1);
    if (plus == std::string_view::npos || plus + 1 == neutral.size()) break;
    const std::string_view part = neutral.substr(0, plus);
    bool known = false;
    for (const auto& [name, gtk] : modifiers) {
      if (part == name) {
        out += gtk;
        known = true;
      }
    }
    // An unknown part stops the loop, so it and the rest go to gtk_key whole: "Foo+A" comes back
    // as "Foo+A".
    if (!known) break;
    neutral.remove_prefix(plus + 1);
  }
  return out + gtk_key(neutral);
}

}  // namespace scrivlane::shell::gtk
