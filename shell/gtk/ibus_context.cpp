/*
 * Gives a WebKit web view an input method context that speaks to the ibus daemon over its bus, and
 * uses GTK's simple composing context while no daemon context is open. ibus_context_for builds it
 * only when the toolkit would itself pick ibus; the bus's connected and disconnected signals open
 * and drop a context at the daemon. WebKit calls the class's virtual methods for keys, focus,
 * caret, surrounding text and preedit, and each forwards to whichever side is open. The daemon's
 * or the fallback's answers come back as the context's own committed, preedit and
 * delete-surrounding signals. All state sits in one IbusState on the heap, made in init and
 * deleted in finalize.
 */
#include "shell/gtk/ibus_context.h"

#include <gdk/x11/gdkx.h>
#include <ibus.h>

#include <string>

namespace scrivlane::shell::gtk {

namespace {

// A daemon that does not answer a key within this time has the key go to the page as typed. Only a hung
// daemon should get there: one that is merely slow (a loaded machine, its engine writing what it
// learnt) still takes the key after its time-out, which then lands twice, raw in the page and in the
// composition.
constexpr int kKeyAnswerMs = 10000;

// Held by pointer from the GObject instance, because GObject allocates instance memory without
// running C++ constructors, and the std::string member needs one.
struct IbusState {
  // Registered as a weak pointer, so GObject nulls it when the view is finalized; send_caret and
  // dispose check it.
  GtkWidget* view = nullptr;  // weak: the view owns this context
  IBusBus* bus = nullptr;
  IBusInputContext* input = nullptr;  // while the daemon is reachable
  // Until then GTK's own composing (dead keys, compose sequences, Ctrl+Shift+U), as the toolkit's ibus
  // module falls back to.
  GtkIMContext* fallback = nullptr;
  // Mirrors WebKit's focus calls; filter_key_event passes every key while false, and open_input
  // focuses a newly opened daemon context only when true.
  bool focused = false;
  // Starts true, so the preedit capability is announced from the first set_capabilities on.
  bool preedit_wanted = true;
  std::string preedit;
  guint preedit_cursor = 0;  // in characters
  bool preedit_visible = false;
  GdkRectangle caret{};  // relative to the window, as the web view reports it
  bool caret_known = false;

  // Visible but empty text counts as not shown, so started and finished fire around non-empty text
  // only.
  bool preedit_shown() const { return preedit_visible && !preedit.empty(); }
};

struct ScrivlaneIbusContext {
  WebKitInputMethodContext parent;
  IbusState* state;
};

struct ScrivlaneIbusContextClass {
  WebKitInputMethodContextClass parent_class;
};

// Also defines scrivlane_ibus_context_parent_class, which dispose and finalize chain up through.
G_DEFINE_TYPE(ScrivlaneIbusContext, scrivlane_ibus_context, WEBKIT_TYPE_INPUT_METHOD_CONTEXT)

ScrivlaneIbusContext* self_of(gpointer context) { return static_cast<ScrivlaneIbusContext*>(context); }

// Tells the web view what the daemon now shows as text being composed: started, changed, finished.
void show_preedit(ScrivlaneIbusContext* self, std::string text, guint cursor, bool visible) {
  IbusState& s = *self->state;
  const bool was_shown = s.preedit_shown();
  const bool changed = text != s.preedit || cursor != s.preedit_cursor || visible != s.preedit_visible;
  s.preedit = std::move(text);
  s.preedit_cursor = cursor;
  s.preedit_visible = visible;
  const bool shown = s.preedit_shown();
  // Example: nothing shown, then "ni" visible arrives: was_shown false, shown true, changed true,
  // so started fires and then changed; a later "" gives changed then finished.
  if (!was_shown && shown) g_signal_emit_by_name(self, "preedit-started");
  if ((was_shown || shown) && changed) g_signal_emit_by_name(self, "preedit-changed");
  if (was_shown && !shown) g_signal_emit_by_name(self, "preedit-finished");
}

// The caret in screen pixels: the candidate window opens just below it (or above, near the screen's foot).
void send_caret(ScrivlaneIbusContext* self) {
  IbusState& s = *self->state;
  // Nothing to send yet; the caret goes out again on focus in and when a daemon context opens.
  if (s.input == nullptr || !s.caret_known || s.view == nullptr) return;
  GtkNative* native = gtk_widget_get_native(s.view);
  GdkSurface* surface = native != nullptr ? gtk_native_get_surface(native) : nullptr;
  if (surface == nullptr) return;
  // The web view reports the caret relative to its window, not to itself; the window may sit inside its
  // surface's shadow.
  double surface_x = 0;
  double surface_y = 0;
  gtk_native_get_surface_transform(native, &surface_x, &surface_y);
  const int x = s.caret.x + static_cast<int>(surface_x);
  const int y = s.caret.y + static_cast<int>(surface_y);
  // Off X11 the coordinates stay relative to the surface and the session places the candidate
  // window.
  if (!GDK_IS_X11_SURFACE(surface)) {
    ibus_input_context_set_cursor_location_relative(s.input, x, y, s.caret.width, s.caret.height);
    return;
  }
  Display* display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
  int window_x = 0;
  int window_y = 0;
  ::Window child = 0;
  // The surface's origin on the root window, in device pixels.
  XTranslateCoordinates(display, gdk_x11_surface_get_xid(surface), DefaultRootWindow(display), 0, 0, &window_x,
                        &window_y, &child);
  // X counts device pixels; the toolkit logical ones.
  const int scale = gdk_surface_get_scale_factor(surface);
  // Example: scale 2, caret at logical (100, 40), surface origin at (500, 300): the daemon gets
  // (700, 380).
  ibus_input_context_set_cursor_location(s.input, window_x + x * scale, window_y + y * scale, s.caret.width * scale,
                                         s.caret.height * scale);
}

void set_capabilities(IbusState& s) {
  if (s.input == nullptr) return;
  // Sync processing matches the blocking ProcessKeyEvent call in filter_key_event.
  guint32 caps = IBUS_CAP_FOCUS | IBUS_CAP_SURROUNDING_TEXT | IBUS_CAP_SYNC_PROCESS_KEY;
  // The preedit capability is announced only while WebKit asks for preedit.
  if (s.preedit_wanted) caps |= IBUS_CAP_PREEDIT_TEXT;
  ibus_input_context_set_capabilities(s.input, caps);
}

// A null text or null characters read as "".
std::string text_of(IBusText* text) {
  const gchar* chars = text != nullptr ? ibus_text_get_text(text) : nullptr;
  return chars != nullptr ? chars : "";
}

void on_commit(IBusInputContext*, IBusText* text, gpointer self) {
  g_signal_emit_by_name(self, "committed", text_of(text).c_str());
}

void on_update_preedit(IBusInputContext*, IBusText* text, guint cursor, gboolean visible, gpointer self) {
  show_preedit(self_of(self), text_of(text), cursor, visible);
}

void on_show_preedit(IBusInputContext*, gpointer self) {
  IbusState& s = *self_of(self)->state;
  show_preedit(self_of(self), s.preedit, s.preedit_cursor, true);
}

void on_hide_preedit(IBusInputContext*, gpointer self) {
  IbusState& s = *self_of(self)->state;
  show_preedit(self_of(self), s.preedit, s.preedit_cursor, false);
}

void on_delete_surrounding(IBusInputContext*, gint offset, guint count, gpointer self) {
  g_signal_emit_by_name(self, "delete-surrounding", offset, count);
}

void drop_input(ScrivlaneIbusContext* self) {
  IbusState& s = *self->state;
  if (s.input == nullptr) return;
  // Handlers go first so that destroying the proxy cannot call back into this context.
  g_signal_handlers_disconnect_by_data(s.input, self);
  ibus_proxy_destroy(IBUS_PROXY(s.input));
  g_clear_object(&s.input);
  // Clearing after the input is null makes WebKit finish any composition that was showing.
  show_preedit(self, "", 0, false);
}

// A context of our own at the daemon, once it is reachable, in the state the web view left ours in.
void open_input(ScrivlaneIbusContext* self) {
  IbusState& s = *self->state;
  // A no-op when already open or when the bus has no connection; the connected signal calls it
  // again later.
  if (s.input != nullptr || !ibus_bus_is_connected(s.bus)) return;
  s.input = ibus_bus_create_input_context(s.bus, "scrivlane");
  if (s.input == nullptr) return;
  g_signal_connect(s.input, "commit-text", G_CALLBACK(on_commit), self);
  g_signal_connect(s.input, "update-preedit-text", G_CALLBACK(on_update_preedit), self);
  g_signal_connect(s.input, "show-preedit-text", G_CALLBACK(on_show_preedit), self);
  g_signal_connect(s.input, "hide-preedit-text", G_CALLBACK(on_hide_preedit), self);
  g_signal_connect(s.input, "delete-surrounding-text", G_CALLBACK(on_delete_surrounding), self);
  set_capabilities(s);
  // Drops any half-typed fallback sequence now that keys go to the daemon.
  gtk_im_context_reset(s.fallback);
  if (s.focused) {
    ibus_input_context_focus_in(s.input);
    send_caret(self);
  }
}

void on_bus_connected(IBusBus*, gpointer self) { open_input(self_of(self)); }

void on_bus_disconnected(IBusBus*, gpointer self) { drop_input(self_of(self)); }

void set_enable_preedit(WebKitInputMethodContext* context, gboolean enabled) {
  IbusState& s = *self_of(context)->state;
  s.preedit_wanted = enabled != FALSE;
  set_capabilities(s);
  // The fallback follows the same setting, so either side honours it.
  gtk_im_context_set_use_preedit(s.fallback, enabled);
}

// The text being composed, underlined as a whole; offsets count characters.
void get_preedit(WebKitInputMethodContext* context, gchar** text, GList** underlines, guint* cursor_offset) {
  const IbusState& s = *self_of(context)->state;
  std::string shown;
  guint cursor = 0;
  // While a daemon context is open only its stored preedit counts; otherwise the fallback's own
  // string.
  if (s.input != nullptr) {
    if (s.preedit_shown()) {
      shown = s.preedit;
      cursor = s.preedit_cursor;
    }
  } else {
    gchar* chars = nullptr;
    int at = 0;
    gtk_im_context_get_preedit_string(s.fallback, &chars, nullptr, &at);
    shown = chars != nullptr ? chars : "";
    cursor = static_cast<guint>(at);
    g_free(chars);
  }
  if (text != nullptr) *text = g_strdup(shown.c_str());
  if (underlines != nullptr) {
    *underlines = nullptr;
    // Length in characters: "你好" is six bytes but the underline spans 0 to 2.
    const glong length = g_utf8_strlen(shown.c_str(), -1);
    if (length > 0) *underlines = g_list_prepend(nullptr, webkit_input_method_underline_new(0, static_cast<guint>(length)));
  }
  if (cursor_offset != nullptr) *cursor_offset = cursor;
}

gboolean filter_key_event(WebKitInputMethodContext* context, GdkEvent* event) {
  IbusState& s = *self_of(context)->state;
  // Unfocused, no key is filtered and each one reaches the page as typed.
  if (!s.focused) return FALSE;
  if (s.input == nullptr) return gtk_im_context_filter_keypress(s.fallback, event);
  const GdkEventType type = gdk_event_get_event_type(event);
  // Other event types pass on untouched.
  if (type != GDK_KEY_PRESS && type != GDK_KEY_RELEASE) return FALSE;
  guint state = gdk_event_get_modifier_state(event) & GDK_MODIFIER_MASK;
  if (type == GDK_KEY_RELEASE) state |= IBUS_RELEASE_MASK;
  // ibus counts key codes from 0, X from 8.
  const guint keycode = gdk_key_event_get_keycode(event);
  GError* error = nullptr;
  // Blocks the main loop until the daemon answers or kKeyAnswerMs runs out.
  GVariant* answer = g_dbus_proxy_call_sync(
      G_DBUS_PROXY(s.input), "ProcessKeyEvent",
      g_variant_new("(uuu)", gdk_key_event_get_keyval(event), keycode >= 8 ? keycode - 8 : keycode, state),
      G_DBUS_CALL_FLAGS_NONE, kKeyAnswerMs, nullptr, &error);
  // On a time-out or a lost daemon GDBus sets error, and the key goes unfiltered.
  if (answer == nullptr) {
    g_warning("input method: the key went to the page unfiltered: %s", error->message);
    g_error_free(error);
    return FALSE;
  }
  gboolean taken = FALSE;
  // The reply is one boolean: whether the daemon consumed the key.
  g_variant_get(answer, "(b)", &taken);
  g_variant_unref(answer);
  return taken;
}

void notify_focus_in(WebKitInputMethodContext* context) {
  IbusState& s = *self_of(context)->state;
  s.focused = true;
  gtk_im_context_focus_in(s.fallback);
  if (s.input == nullptr) return;
  ibus_input_context_focus_in(s.input);
  send_caret(self_of(context));
}

void notify_focus_out(WebKitInputMethodContext* context) {
  IbusState& s = *self_of(context)->state;
  s.focused = false;
  gtk_im_context_focus_out(s.fallback);
  if (s.input != nullptr) ibus_input_context_focus_out(s.input);
  // Leaving focus ends any composition shown in the page.
  show_preedit(self_of(context), "", 0, false);
}

void notify_cursor_area(WebKitInputMethodContext* context, int x, int y, int width, int height) {
  IbusState& s = *self_of(context)->state;
  const GdkRectangle caret{x, y, width, height};
  // An unchanged caret sends nothing, sparing a bus call per update.
  if (s.caret_known && gdk_rectangle_equal(&caret, &s.caret)) return;
  s.caret = caret;
  s.caret_known = true;
  send_caret(self_of(context));
}

// The web view gives byte indices into the text (and a length of -1 for text up to its zero); ibus counts
// characters.
void notify_surrounding(WebKitInputMethodContext* context, const gchar* text, guint length, guint cursor_index,
                        guint selection_index) {
  IbusState& s = *self_of(context)->state;
  // Surrounding text is sent only while the daemon's context asks for it.
  if (s.input == nullptr || text == nullptr || !ibus_input_context_needs_surrounding_text(s.input)) return;
  const std::string surrounding = length == static_cast<guint>(-1) ? std::string(text) : std::string(text, length);
  // Indices past the end or text that is not UTF-8 drop the whole update rather than sending wrong
  // offsets.
  if (cursor_index > surrounding.size() || selection_index > surrounding.size() ||
      !g_utf8_validate(surrounding.data(), static_cast<gssize>(surrounding.size()), nullptr)) {
    return;
  }
  // Byte offset to character offset: in "é a" byte 2 is character 1.
  const auto chars = [&](guint bytes) {
    return static_cast<guint32>(g_utf8_pointer_to_offset(surrounding.data(), surrounding.data() + bytes));
  };
  ibus_input_context_set_surrounding_text(s.input, ibus_text_new_from_string(surrounding.c_str()), chars(cursor_index),
                                          chars(selection_index));
}

void reset(WebKitInputMethodContext* context) {
  IbusState& s = *self_of(context)->state;
  gtk_im_context_reset(s.fallback);
  if (s.input != nullptr) ibus_input_context_reset(s.input);
  show_preedit(self_of(context), "", 0, false);
}

// Every step checks or clears what it releases, so a second dispose does nothing.
void scrivlane_ibus_context_dispose(GObject* object) {
  ScrivlaneIbusContext* self = self_of(object);
  IbusState& s = *self->state;
  drop_input(self);
  if (s.fallback != nullptr) {
    g_signal_handlers_disconnect_by_data(s.fallback, self);
    gtk_im_context_set_client_widget(s.fallback, nullptr);
    g_clear_object(&s.fallback);
  }
  if (s.bus != nullptr) {
    g_signal_handlers_disconnect_by_data(s.bus, self);
    g_clear_object(&s.bus);
  }
  if (s.view != nullptr) {
    // Without this the view's finalization would write into state that finalize has deleted.
    g_object_remove_weak_pointer(G_OBJECT(s.view), reinterpret_cast<gpointer*>(&s.view));
    s.view = nullptr;
  }
  G_OBJECT_CLASS(scrivlane_ibus_context_parent_class)->dispose(object);
}

void scrivlane_ibus_context_finalize(GObject* object) {
  // Runs once, after dispose has released everything the state referred to.
  delete self_of(object)->state;
  G_OBJECT_CLASS(scrivlane_ibus_context_parent_class)->finalize(object);
}

void scrivlane_ibus_context_class_init(ScrivlaneIbusContextClass* klass) {
  GObjectClass* object_class = G_OBJECT_CLASS(klass);
  object_class->dispose = scrivlane_ibus_context_dispose;
  object_class->finalize = scrivlane_ibus_context_finalize;
  WebKitInputMethodContextClass* im_class = WEBKIT_INPUT_METHOD_CONTEXT_CLASS(klass);
  im_class->set_enable_preedit = set_enable_preedit;
  im_class->get_preedit = get_preedit;
  im_class->filter_key_event = filter_key_event;
  im_class->notify_focus_in = notify_focus_in;
  im_class->notify_focus_out = notify_focus_out;
  im_class->notify_cursor_area = notify_cursor_area;
  im_class->notify_surrounding = notify_surrounding;
  im_class->reset = reset;
}

void scrivlane_ibus_context_init(ScrivlaneIbusContext* self) { self->state = new IbusState(); }

// The fallback's signals, passed on as the web view's context's own.
void relay_fallback(ScrivlaneIbusContext* self) {
  // GTK's preedit-start and preedit-end are relayed as WebKit's preedit-started and
  // preedit-finished; the swapped form hands the context as the lambda's only argument.
  GtkIMContext* fallback = self->state->fallback;
  g_signal_connect_swapped(fallback, "preedit-start",
                           G_CALLBACK(+[](gpointer context) { g_signal_emit_by_name(context, "preedit-started"); }), self);
  g_signal_connect_swapped(fallback, "preedit-changed",
                           G_CALLBACK(+[](gpointer context) { g_signal_emit_by_name(context, "preedit-changed"); }), self);
  g_signal_connect_swapped(fallback, "preedit-end",
                           G_CALLBACK(+[](gpointer context) { g_signal_emit_by_name(context, "preedit-finished"); }), self);
  g_signal_connect(fallback, "commit", G_CALLBACK(+[](GtkIMContext*, const char* text, gpointer context) {
                     g_signal_emit_by_name(context, "committed", text);
                   }),
                   self);
}

// Which module the toolkit would pick for `view`: the user's choice, or the best one installed.
bool toolkit_types_through_ibus(GtkWidget* view) {
  // A multicontext resolves its module once it has a client widget; the id is read and the probe
  // is released.
  GtkIMContext* probe = gtk_im_multicontext_new();
  gtk_im_context_set_client_widget(probe, view);
  const bool ibus = g_strcmp0(gtk_im_multicontext_get_context_id(GTK_IM_MULTICONTEXT(probe)), "ibus") == 0;
  gtk_im_context_set_client_widget(probe, nullptr);
  g_object_unref(probe);
  return ibus;
}

}  // namespace

WebKitInputMethodContext* ibus_context_for(GtkWidget* view) {
  // Returns null when the toolkit would not use ibus; the caller then leaves the view with its own
  // context.
  if (!toolkit_types_through_ibus(view)) return nullptr;
  // ibus needs its type system set up before a bus is made.
  ibus_init();
  auto* self = self_of(g_object_new(scrivlane_ibus_context_get_type(), nullptr));
  IbusState& s = *self->state;
  s.view = view;
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&s.view));
  s.fallback = gtk_im_context_simple_new();
  gtk_im_context_set_client_widget(s.fallback, view);
  relay_fallback(self);
  s.bus = ibus_bus_new();
  g_signal_connect(s.bus, "connected", G_CALLBACK(on_bus_connected), self);
  g_signal_connect(s.bus, "disconnected", G_CALLBACK(on_bus_disconnected), self);
  // Opens at once if the bus is already connected; otherwise the connected signal does it.
  open_input(self);
  // Returned with its one reference; the caller drops it after handing the context to the view.
  return WEBKIT_INPUT_METHOD_CONTEXT(self);
}

}  // namespace scrivlane::shell::gtk
