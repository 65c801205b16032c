/*
 * Queues a closure as a one-shot idle source on GLib's default main context.
 */
#include "shell/gtk/main_loop.h"

#include <glib.h>

namespace scrivlane::shell::gtk {

void post_to_main_loop(std::function<void()> task) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) {
        (*static_cast<std::function<void()>*>(data))();
        // The task runs once; the destroy callback then deletes its heap copy.
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace scrivlane::shell::gtk
