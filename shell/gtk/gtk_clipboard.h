#pragma once

#include <functional>
#include <optional>
#include <string>

#include "shell/platform.h"

namespace scrivlane::shell::gtk {

// Reads the clipboard's HTML without blocking the main loop and answers there: UTF-8, or nullopt when
// the clipboard holds no HTML or the read fails.
void read_clipboard_html(std::function<void(std::optional<std::string>)> done);

// Reads the clipboard's image without blocking the main loop and answers there: the first copied file
// that is an image (`text/uri-list`), else a copied picture as PNG; nullopt when there is neither.
void read_clipboard_image(std::function<void(std::optional<ClipboardImage>)> done);

// Clipboard HTML as UTF-8: some programs offer it as UTF-16 behind a byte-order mark.
std::string clipboard_html_text(std::string_view bytes);

}  // namespace scrivlane::shell::gtk
