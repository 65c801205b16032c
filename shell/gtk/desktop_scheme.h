#pragma once

#include "shell/platform.h"

namespace scrivlane::shell {

// The toolkit's light or dark, which the web view's prefers-color-scheme, the header bar and the
// dialogs follow. Light or Dark is the page's own choice; System follows the desktop: the desktop
// portal's "color-scheme" setting where a portal answers (read once, then followed as it changes),
// else the toolkit's own settings. Light, chosen or preferred, also leaves a desktop theme named
// "…-dark" for its light variant, so no dialog is drawn dark in a light window. Main thread only.
void apply_theme(Theme theme);

}  // namespace scrivlane::shell
