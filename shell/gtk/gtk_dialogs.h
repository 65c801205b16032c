#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include "shell/platform.h"

namespace scrivlane::shell::gtk {

// Native message and confirmation dialogs in place of the page's alert and confirm. Answers TRUE when it
// handles the dialog (it then finishes it asynchronously).
gboolean show_script_dialog(GtkWindow* parent, WebKitScriptDialog* dialog);

void show_dialog(GtkWindow* parent, const DialogRequest& request, DialogDone done);

}  // namespace scrivlane::shell::gtk
