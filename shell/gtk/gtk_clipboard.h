#pragma once

#include <functional>
#include <optional>
#include <string>

namespace scrivlane::shell::gtk {

// Reads the clipboard's HTML without blocking the main loop and answers there: UTF-8, or nullopt when
// the clipboard holds no HTML or the read fails.
void read_clipboard_html(std::function<void(std::optional<std::string>)> done);

// Clipboard HTML as UTF-8: some programs offer it as UTF-16 behind a byte-order mark.
std::string clipboard_html_text(std::string_view bytes);

}  // namespace scrivlane::shell::gtk
