/* A small window whose label can be dragged, carrying the files named on the command line: stands in for a
   file manager in the window tests. */
#include <gtk/gtk.h>

static char **files;

/* Runs at the start of each drag and builds a fresh list of GFile objects from the paths, so every
   drag carries all the named files. */
static GdkContentProvider *prepare(GtkDragSource *source, double x, double y, gpointer data) {
  (void)source, (void)x, (void)y, (void)data;
  GSList *list = NULL;
  /* The loop ends at argv's NULL terminator, which `files` shares because it points into argv. */
  for (char **name = files; *name != NULL; ++name) list = g_slist_append(list, g_file_new_for_path(*name));
  GdkContentProvider *provider = gdk_content_provider_new_typed(GDK_TYPE_FILE_LIST, list);
  g_slist_free_full(list, g_object_unref);
  return provider;
}

static void activate(GtkApplication *app, gpointer data) {
  (void)data;
  GtkWidget *window = gtk_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(window), "drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 120, 120);
  GtkWidget *label = gtk_label_new("drag me");
  GtkDragSource *source = gtk_drag_source_new();
  /* Only copying is offered, so a drop target cannot ask to move the test's files. */
  gtk_drag_source_set_actions(source, GDK_ACTION_COPY);
  g_signal_connect(source, "prepare", G_CALLBACK(prepare), NULL);
  gtk_widget_add_controller(label, GTK_EVENT_CONTROLLER(source));
  gtk_window_set_child(GTK_WINDOW(window), label);
  gtk_window_present(GTK_WINDOW(window));
}

int main(int argc, char **argv) {
  /* Everything after the program name becomes a dragged file; an empty command line gives an empty
     list. */
  files = argv + 1;
  /* NON_UNIQUE lets several drag sources run at once without sharing one registered instance. */
  GtkApplication *app = gtk_application_new("com.scrivlane.dragsource", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(activate), NULL);
  /* GApplication sees only the program name, so the file paths are never parsed as its own
     arguments or options. */
  char *args[] = {argv[0], NULL};
  int status = g_application_run(G_APPLICATION(app), 1, args);
  g_object_unref(app);
  (void)argc;
  return status;
}
