#pragma once

#include <webkit/webkit.h>

namespace scrivlane::shell::gtk {

// The web view's input-method context when the toolkit would type into `view` through ibus, or null
// (the web view keeps its own context then). It speaks to the ibus daemon itself: GTK 4's ibus module
// hands the daemon a caret 50 px wide and as tall as the whole window, 32 px below where it is, so the
// candidate window opened away from the line being typed and over it.
//
// Keys go to the daemon one at a time and the answer is awaited (at most two seconds, then the key goes
// to the page unfiltered), so the page gets keys and compositions in the order they were typed. Until a
// daemon is reachable every key goes to the page as typed; one that comes up later is picked up.
// Main thread only. The caller owns the returned reference.
WebKitInputMethodContext* ibus_context_for(GtkWidget* view);

}  // namespace scrivlane::shell::gtk
