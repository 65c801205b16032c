/*
 * Holds the chosen theme and the desktop portal's last color-scheme in one process-wide State, and
 * update pushes their combination into the default GtkSettings. apply_theme records the choice,
 * starts watching the portal once (a SettingChanged subscription plus an asynchronous Read) and
 * updates. Each portal answer, the first reply or a later change, goes through take_value, which
 * unwraps nested variants, turns the number into dark, light or no preference and updates again.
 * The portal is reached only through the default GApplication's bus connection.
 */
#include "shell/gtk/desktop_scheme.h"

#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <string_view>

namespace scrivlane::shell {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

struct State {
  Theme chosen = Theme::System;
  std::optional<bool> desktop_dark;  // none: no portal, or it states no preference
  bool watching = false;
};

State& state() {
  static State s;
  return s;
}

void update() {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return;
  // Resetting first undoes a "-dark" suffix stripped by an earlier call, so the theme name read
  // below is always the desktop's own.
  gtk_settings_reset_property(settings, "gtk-theme-name");
  const State& s = state();
  // With System chosen and no preference from the desktop, the dark preference goes back to the
  // toolkit's default.
  if (s.chosen == Theme::System && !s.desktop_dark) {
    gtk_settings_reset_property(settings, "gtk-application-prefer-dark-theme");
    return;
  }
  // Light gives false and Dark gives true whatever the desktop says; System with desktop_dark true
  // gives true.
  const bool dark = s.chosen == Theme::System ? *s.desktop_dark : s.chosen == Theme::Dark;
  if (!dark) {
    // A theme named "…-dark" is dark whatever is preferred: its light variant is the one without the suffix.
    char* name = nullptr;
    g_object_get(settings, "gtk-theme-name", &name, nullptr);
    const std::string theme = name == nullptr ? "" : name;
    g_free(name);
    constexpr std::string_view suffix = "-dark";
    // "Foo-dark" is longer than the suffix and ends in "-dark" in any case, so it becomes "Foo"; a
    // name that is only "-dark" stays.
    if (theme.size() > suffix.size() && g_ascii_strcasecmp(theme.c_str() + theme.size() - suffix.size(), "-dark") == 0) {
      g_object_set(settings, "gtk-theme-name", theme.substr(0, theme.size() - suffix.size()).c_str(), nullptr);
    }
  }
  g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
}

// The portal's value: 1 prefers dark, 2 prefers light, 0 (or anything else) states no preference.
void take_value(GVariant* value) {
  // Each turn releases the outer variant and keeps its content, so Read's doubly wrapped value and
  // ReadOne's single one both end at the number.
  while (value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(value);
    g_variant_unref(value);
    value = inner;
  }
  std::optional<bool> dark;
  // A value that is not a uint32 leaves `dark` empty, the same as 0.
  if (value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
    const guint32 v = g_variant_get_uint32(value);
    if (v == 1) dark = true;
    if (v == 2) dark = false;
  }
  if (value != nullptr) g_variant_unref(value);
  state().desktop_dark = dark;
  update();
}

void on_setting_changed(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                        gpointer) {
  const char* space = nullptr;
  const char* key = nullptr;
  GVariant* value = nullptr;
  g_variant_get(parameters, "(&s&sv)", &space, &key, &value);
  // Other settings are ignored, but their value was still taken out of the parameters and must be
  // released.
  if (g_strcmp0(space, kNamespace) == 0 && g_strcmp0(key, kKey) == 0) take_value(value);
  else if (value != nullptr) g_variant_unref(value);
}

void on_read(GObject* source, GAsyncResult* result, gpointer) {
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  if (reply == nullptr) return;  // no portal here: the toolkit's settings stand
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  take_value(value);
}

void watch_portal() {
  State& s = state();
  if (s.watching) return;
  // Marked before the bus check, so with no application or bus the portal is never tried again on
  // later calls.
  s.watching = true;
  GApplication* app = g_application_get_default();
  GDBusConnection* bus = app == nullptr ? nullptr : g_application_get_dbus_connection(app);
  if (bus == nullptr) return;
  g_dbus_connection_signal_subscribe(bus, kPortal, kSettings, "SettingChanged", kPortalPath, nullptr,
                                     G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed, nullptr, nullptr);
  // "Read" answers the value wrapped once more than "ReadOne"; take_value unwraps either.
  g_dbus_connection_call(bus, kPortal, kPortalPath, kSettings, "Read", g_variant_new("(ss)", kNamespace, kKey),
                         G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, on_read, nullptr);
}

}  // namespace

void apply_theme(Theme theme) {
  state().chosen = theme;
  watch_portal();
  update();
}

}  // namespace scrivlane::shell
