/*
 * Shows modal GTK dialogs for the page's alert and confirm and for the app's message, open, save
 * and folder requests, and reports each answer through a callback once the user closes the dialog.
 * message_dialog builds and presents a modal message box, and on_response attaches a heap-held
 * callback that gets the response code before the dialog is destroyed. Script dialogs keep a
 * WebKit reference until they are answered. File choosers pass their callback to a response
 * handler that collects the chosen local paths, frees the callback and releases the chooser.
 */
#include "shell/gtk/gtk_dialogs.h"

#include <memory>

namespace scrivlane::shell::gtk {

namespace {

// GtkMessageDialog is the message dialog of this GTK; newer ones deprecate it.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS
GtkWidget* message_dialog(GtkWindow* parent, GtkMessageType type, GtkButtonsType buttons, const char* text) {
  // The "%s" format shows message text with percent signs literally instead of reading them as
  // format directives.
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, type, buttons, "%s", text);
  gtk_window_present(GTK_WINDOW(dialog));
  return dialog;
}
G_GNUC_END_IGNORE_DEPRECATIONS

template <class F>
void on_response(GtkWidget* dialog, F callback) {
  // The callback lives on the heap for as long as the signal connection does; the destroy notify
  // given to g_signal_connect_data deletes it when the handler is dropped.
  auto* held = new F(std::move(callback));
  g_signal_connect_data(
      dialog, "response",
      G_CALLBACK(+[](GtkWidget* widget, int response, gpointer data) {
        (*static_cast<F*>(data))(response);
        // The callback runs before the window is destroyed; destroying it drops the connection,
        // whose destroy notify then frees the callback.
        gtk_window_destroy(GTK_WINDOW(widget));
      }),
      held, [](gpointer data, GClosure*) { delete static_cast<F*>(data); }, G_CONNECT_DEFAULT);
}

}  // namespace

gboolean show_script_dialog(GtkWindow* parent, WebKitScriptDialog* dialog) {
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  // Prompts and other dialog types are not handled: FALSE lets other handlers or WebKit's default
  // take them.
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  const bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
  GtkWidget* native = message_dialog(parent, confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                                     confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK,
                                     webkit_script_dialog_get_message(dialog));
  // The extra reference keeps the script dialog alive after this handler returns, since it is
  // answered later from the response callback, which closes and releases it.
  webkit_script_dialog_ref(dialog);
  on_response(native, [dialog, confirm](int response) {
    // Only OK confirms; Cancel, closing the window or Escape give other response codes and so
    // answer false.
    if (confirm) webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_OK);
    webkit_script_dialog_close(dialog);
    webkit_script_dialog_unref(dialog);
  });
  return TRUE;
}

void show_dialog(GtkWindow* parent, const DialogRequest& request, DialogDone done) {
  if (request.kind == DialogRequest::Kind::Message) {
    GtkWidget* native = message_dialog(parent, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, request.message.c_str());
    if (!request.title.empty()) gtk_window_set_title(GTK_WINDOW(native), request.title.c_str());
    // A message has no result: done gets an empty path list whatever the response.
    on_response(native, [done = std::move(done)](int) { done({}); });
    return;
  }
  const bool save = request.kind == DialogRequest::Kind::Save;
  // Save takes precedence over directory, so a save request that also sets directory still gets a
  // save chooser.
  const GtkFileChooserAction action = save                ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                          : GTK_FILE_CHOOSER_ACTION_OPEN;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(request.title.empty() ? nullptr : request.title.c_str(), parent, action, nullptr, nullptr);
  GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
  // Multiple selection applies only to open and folder choosers; a save chooser always picks one
  // name.
  gtk_file_chooser_set_select_multiple(files, request.multiple && !save);
  for (const FileFilter& filter : request.filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    // Each extension is given to GTK as a file-name suffix.
    for (const std::string& extension : filter.extensions) gtk_file_filter_add_suffix(gtk_filter, extension.c_str());
    gtk_file_chooser_add_filter(files, gtk_filter);
    // The chooser keeps its own reference to the filter, so the local one is dropped.
    g_object_unref(gtk_filter);
  }
  if (!request.default_path.empty()) {
    GFile* file = g_file_new_for_path(request.default_path.c_str());
    // For save, default_path names a file: its parent becomes the starting folder and its last
    // component the proposed name, e.g. /home/a/notes.md opens in /home/a with notes.md filled in.
    if (save) {
      GFile* folder = g_file_get_parent(file);
      // A root path has no parent; then only the name is set.
      if (folder != nullptr) {
        gtk_file_chooser_set_current_folder(files, folder, nullptr);
        g_object_unref(folder);
      }
      char* name = g_file_get_basename(file);
      gtk_file_chooser_set_current_name(files, name);
      g_free(name);
    } else {
      // For open and folder choosers, default_path is taken as the folder to start in.
      gtk_file_chooser_set_current_folder(files, file, nullptr);
    }
    g_object_unref(file);
  }
  // The response handler takes ownership of this callback and frees it after the call, so it is
  // invoked once per chooser.
  auto* held = new DialogDone(std::move(done));
  g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* native, int response, gpointer data) {
                     std::unique_ptr<DialogDone> finish(static_cast<DialogDone*>(data));
                     std::vector<std::string> paths;
                     // Any response other than accept, such as cancel or closing the chooser,
                     // yields an empty list.
                     if (response == GTK_RESPONSE_ACCEPT) {
                       GListModel* chosen = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(native));
                       for (guint i = 0; i < g_list_model_get_n_items(chosen); ++i) {
                         GFile* file = G_FILE(g_list_model_get_item(chosen, i));
                         // Files without a local path are skipped, so the list can be shorter than
                         // the selection.
                         if (char* path = g_file_get_path(file); path != nullptr) {
                           paths.emplace_back(path);
                           g_free(path);
                         }
                         g_object_unref(file);
                       }
                       g_object_unref(chosen);
                     }
                     // The chooser's own reference is released here, before done runs.
                     g_object_unref(native);
                     (*finish)(std::move(paths));
                   }),
                   held);
  G_GNUC_END_IGNORE_DEPRECATIONS
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace scrivlane::shell::gtk
