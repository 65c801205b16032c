// Stands in for the desktop portal's appearance setting on a private session bus: it serves
// org.freedesktop.portal.Settings.Read for org.freedesktop.appearance color-scheme, starting with the
// value given as its argument, and each number read from standard input becomes the new value,
// announced with SettingChanged. Prints "ready" once it owns its name.
#include <gio/gio.h>
#include <stdio.h>
#include <stdlib.h>

static const char* kXml =
    "<node><interface name='org.freedesktop.portal.Settings'>"
    "<method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='v' direction='out'/></method>"
    "<method name='ReadOne'><arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='v' direction='out'/></method>"
    "<signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>"
    "</interface></node>";

static guint32 scheme;
static GDBusConnection* bus;

static void on_call(GDBusConnection* c, const char* sender, const char* path, const char* iface, const char* method,
                    GVariant* params, GDBusMethodInvocation* call, gpointer data) {
  (void)c; (void)sender; (void)path; (void)iface; (void)data;
  const char* space;
  const char* key;
  g_variant_get(params, "(&s&s)", &space, &key);
  if (g_strcmp0(space, "org.freedesktop.appearance") != 0 || g_strcmp0(key, "color-scheme") != 0) {
    g_dbus_method_invocation_return_dbus_error(call, "org.freedesktop.portal.Error.NotFound", "no such setting");
    return;
  }
  GVariant* value = g_variant_new_uint32(scheme);
  // Read wraps the value in one more variant than ReadOne, as the portal does.
  if (g_strcmp0(method, "Read") == 0) value = g_variant_new_variant(value);
  g_dbus_method_invocation_return_value(call, g_variant_new("(v)", value));
}

static gboolean on_input(GIOChannel* in, GIOCondition cond, gpointer data) {
  (void)cond; (void)data;
  char* line = NULL;
  if (g_io_channel_read_line(in, &line, NULL, NULL, NULL) != G_IO_STATUS_NORMAL) exit(0);
  scheme = (guint32)strtoul(line, NULL, 10);
  g_free(line);
  g_dbus_connection_emit_signal(bus, NULL, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                                "SettingChanged",
                                g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(scheme)),
                                NULL);
  g_dbus_connection_flush_sync(bus, NULL, NULL);
  printf("changed %u\n", scheme);
  fflush(stdout);
  return TRUE;
}

static void on_name(GDBusConnection* c, const char* name, gpointer data) {
  (void)c; (void)name; (void)data;
  printf("ready\n");
  fflush(stdout);
}

int main(int argc, char** argv) {
  scheme = argc > 1 ? (guint32)strtoul(argv[1], NULL, 10) : 0;
  bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, NULL);
  if (bus == NULL) return 1;
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, NULL);
  static const GDBusInterfaceVTable vtable = {on_call, NULL, NULL, {0}};
  g_dbus_connection_register_object(bus, "/org/freedesktop/portal/desktop", info->interfaces[0], &vtable, NULL, NULL, NULL);
  g_bus_own_name_on_connection(bus, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE, on_name, NULL, NULL, NULL);
  g_io_add_watch(g_io_channel_unix_new(0), G_IO_IN | G_IO_HUP, on_input, NULL);
  g_main_loop_run(g_main_loop_new(NULL, FALSE));
  return 0;
}
