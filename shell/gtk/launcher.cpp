/*
 * Opens URIs and files with the desktop's default handlers and reveals paths in the file manager,
 * through GIO. Paths are first turned into file URIs, and every GError is turned into text for the
 * Err. Revealing asks the session bus's FileManager1 service to show the item. When the bus or
 * that call fails, it opens the parent folder through the same default-handler path instead.
 */
#include "shell/launcher.h"

#include <gio/gio.h>

#include "shell/gtk/compositing.h"

namespace scrivlane::shell {

namespace {

// Copies the message and then frees `error`; a null error gives a generic text instead.
std::string take_message(GError* error) {
  std::string text = error != nullptr ? error->message : "unknown failure";
  g_clear_error(&error);
  return text;
}

Result<std::string, std::string> file_uri(const std::filesystem::path& path) {
  GError* error = nullptr;
  char* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
  if (uri == nullptr) return Err{take_message(error)};
  std::string out = uri;
  g_free(uri);
  return out;
}

}  // namespace

Status<std::string> launch_default_for_uri(std::string_view uri) {
  // The renderer chosen for our own windows is not the opened program's to inherit.
  GAppLaunchContext* context = g_app_launch_context_new();
  if (gtk::window_renderer_chosen()) g_app_launch_context_unsetenv(context, "GSK_RENDERER");
  GError* error = nullptr;
  const bool launched = g_app_info_launch_default_for_uri(std::string(uri).c_str(), context, &error);
  // The context is released whether or not the launch worked, since the launch call is done with
  // it either way.
  g_object_unref(context);
  if (launched) return Unit{};
  return Err{take_message(error)};
}

Status<std::string> open_file(const std::filesystem::path& path) {
  auto uri = file_uri(path);
  if (!uri) return Err{uri.error()};
  return launch_default_for_uri(*uri);
}

Status<std::string> reveal_in_file_manager(const std::filesystem::path& path) {
  auto uri = file_uri(path);
  if (!uri) return Err{uri.error()};
  GError* error = nullptr;
  // The call waits at most five seconds; a missing bus, a failed call or a timeout falls through
  // to opening the parent folder.
  if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error); bus != nullptr) {
    const char* uris[] = {uri->c_str(), nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    g_object_unref(bus);
    if (reply != nullptr) {
      g_variant_unref(reply);
      return Unit{};
    }
  }
  g_clear_error(&error);
  return open_file(path.parent_path());
}

}  // namespace scrivlane::shell
