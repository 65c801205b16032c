#include "shell/gtk/gtk_window.h"

#include <nlohmann/json.hpp>

#include <limits>
#include <memory>
#include <utility>

#include "shell/gtk/compositing.h"
#include "shell/gtk/desktop_scheme.h"
#include "shell/gtk/gtk_dialogs.h"
#include "shell/gtk/gtk_menu.h"
#include "shell/gtk/ibus_context.h"
#include "shell/gtk/main_loop.h"
#include "shell/origin.h"

namespace scrivlane::shell::gtk {

namespace {

constexpr const char* kCommandHandler = "scrivlane";
constexpr const char* kReadyHandler = "scrivlaneReady";

struct Batch {
  GtkWebWindow* window;
  std::vector<std::uint64_t> seqs;
};

// The string takes the text as it is, without a validation pass; text that is not UTF-8 reads as "" on the
// page, which then fails to parse it, as a broken payload would.
GVariant* json_text(std::string text) {
  auto* held = new std::string(std::move(text));
  return g_variant_new_from_data(G_VARIANT_TYPE_STRING, held->c_str(), held->size() + 1, FALSE,
                                 [](gpointer data) { delete static_cast<std::string*>(data); }, held);
}

// Whether the page's answer (an array of booleans, one per event) says it took event `index`.
bool taken_at(JSCValue* answer, std::size_t index) {
  if (!jsc_value_is_array(answer)) return false;
  JSCValue* item = jsc_value_object_get_property_at_index(answer, static_cast<guint>(index));
  const bool taken = jsc_value_is_boolean(item) && jsc_value_to_boolean(item);
  g_object_unref(item);
  return taken;
}

std::string string_at(JSCValue* array, guint index) {
  JSCValue* item = jsc_value_object_get_property_at_index(array, index);
  std::string text;
  if (jsc_value_is_string(item)) {
    char* chars = jsc_value_to_string(item);
    text = chars;
    g_free(chars);
  }
  g_object_unref(item);
  return text;
}

// The page's bridge expects {"ok": value} or {"err": text}.
std::string reply_text(bool ok, const std::string& text) {
  if (!ok) {
    return "{\"err\":" + nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "}";
  }
  // Sized once: a large document's reply is hundreds of megabytes, and growing it would copy it twice.
  constexpr std::string_view kHead = "{\"ok\":";
  std::string out;
  out.reserve(kHead.size() + text.size() + 1);
  out += kHead;
  out += text;
  out += '}';
  return out;
}

// The monotonic and the wall clock's microseconds at one moment. A pair read across a preemption on a
// loaded machine put a press's time milliseconds off, so the pair read closest together of a few is kept.
std::pair<std::int64_t, std::int64_t> clocks_now() {
  std::int64_t closest = std::numeric_limits<std::int64_t>::max();
  std::pair<std::int64_t, std::int64_t> best;
  for (int attempt = 0; attempt < 4 && closest > 20; ++attempt) {
    const std::int64_t before = g_get_monotonic_time();
    const std::int64_t wall = g_get_real_time();
    const std::int64_t after = g_get_monotonic_time();
    if (after - before < closest) {
      closest = after - before;
      best = {before + closest / 2, wall};
    }
  }
  return best;
}

// Calls a function in the page, then runs `then` on the main thread whatever the page answers, or fails to.
void call_then(WebKitWebView* view, std::string_view body, GVariant* arguments, std::function<void()> then) {
  webkit_web_view_call_async_javascript_function(
      view, body.data(), static_cast<gssize>(body.size()), arguments, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void()>> next(static_cast<std::function<void()>*>(data));
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        g_clear_error(&error);
        if (value != nullptr) g_object_unref(value);
        (*next)();
      },
      new std::function<void()>(std::move(then)));
}

}  // namespace

GtkWebWindow::GtkWebWindow(GtkApplication* app, const WindowSpec& spec, const std::vector<UserScript>& scripts,
                           WindowHooks hooks)
    : label_(spec.label), home_origin_(origin_of(spec.url)), hooks_(std::move(hooks)) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  for (const UserScript& script : scripts) {
    const std::string pattern = script.origin + "/*";
    const char* const allow[] = {pattern.c_str(), nullptr};
    WebKitUserScript* user_script =
        webkit_user_script_new(script.source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
  }
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kCommandHandler, nullptr);
  webkit_user_content_manager_register_script_message_handler(content, kReadyHandler, nullptr);
  g_signal_connect(content, (std::string("script-message-with-reply-received::") + kCommandHandler).c_str(),
                   G_CALLBACK(on_command), this);
  g_signal_connect(content, (std::string("script-message-received::") + kReadyHandler).c_str(),
                   G_CALLBACK(on_ready), this);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
  g_object_unref(content);
  choose_compositing(view_);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(on_script_dialog), this);
  // The page draws its own tooltips: the toolkit's broke Chinese mid-word, opened below the window
  // from the status bar and stayed after the pointer had left.
  g_signal_connect(view_, "query-tooltip",
                   G_CALLBACK(+[](GtkWidget* widget, int, int, gboolean, GtkTooltip*, gpointer) -> gboolean {
                     g_signal_stop_emission_by_name(widget, "query-tooltip");
                     return FALSE;
                   }),
                   nullptr);
  // Counts the presses reaching the web view and notes when the latest was made; the window's shortcuts
  // took theirs before.
  GtkEventController* keys = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  g_signal_connect(keys, "key-pressed", G_CALLBACK(on_key_pressed), this);
  gtk_widget_add_controller(GTK_WIDGET(view_), keys);
  if (WebKitInputMethodContext* input = ibus_context_for(GTK_WIDGET(view_))) {
    webkit_web_view_set_input_method_context(view_, input);
    g_object_unref(input);
  }

  window_ = GTK_WINDOW(gtk_application_window_new(app));
  // The toolkit draws the title bar and its window buttons itself, with or without a window manager.
  header_ = GTK_HEADER_BAR(gtk_header_bar_new());
  gtk_window_set_titlebar(window_, GTK_WIDGET(header_));
  gtk_window_set_title(window_, spec.title.c_str());
  gtk_window_set_default_size(window_, spec.width, spec.height);
  gtk_widget_set_size_request(GTK_WIDGET(view_), spec.min_width, spec.min_height);
  gtk_window_set_child(window_, GTK_WIDGET(view_));
  g_signal_connect(window_, "close-request", G_CALLBACK(on_close_request), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);

  // The web view swallows file drops; a window-level target in the capture phase sees them first.
  GtkDropTarget* drop = gtk_drop_target_new(GDK_TYPE_FILE_LIST, GDK_ACTION_COPY);
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(drop), GTK_PHASE_CAPTURE);
  g_signal_connect(drop, "accept", G_CALLBACK(on_drop_accept), this);
  g_signal_connect(drop, "drop", G_CALLBACK(on_drop), this);
  gtk_widget_add_controller(GTK_WIDGET(window_), GTK_EVENT_CONTROLLER(drop));

  webkit_web_view_load_uri(view_, spec.url.c_str());
  gtk_window_present(window_);
}

GtkWebWindow::~GtkWebWindow() {
  if (window_ != nullptr) gtk_window_destroy(window_);
}

void GtkWebWindow::show_menu(GMenuModel* model, const Menu& menu) {
  if (destroyed()) return;
  gtk_header_bar_pack_start(header_, gtk_popover_menu_bar_new_from_model(model));
  install_shortcuts(window_, menu);
  // A menu that closes, chosen from or not, leaves the keyboard on the menu bar, where typed keys reach
  // nothing: it goes back to the page, which still knows its own focused element.
  g_signal_connect(window_, "notify::focus-widget", G_CALLBACK(on_focus_moved), this);
}

void GtkWebWindow::focus_page() {
  if (!destroyed()) gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void GtkWebWindow::with_page_focused(std::function<void()> then) {
  if (destroyed()) return;
  focus_page();
  // The page's editor takes the document's selection only while it has the focus.
  constexpr std::string_view body =
      "return document.hasFocus() ? null : new Promise((done) => {"
      " addEventListener('focus', () => setTimeout(done), { once: true }); setTimeout(done, 500); })";
  call_then(view_, body, nullptr, std::move(then));
}

void GtkWebWindow::add_event_handler(WindowEventHandler handler) { handlers_.push_back(std::move(handler)); }

void GtkWebWindow::notify(const WindowEvent& event) {
  // A handler may add handlers; iterate by index over the ones present now.
  const std::size_t count = handlers_.size();
  for (std::size_t i = 0; i < count; ++i) handlers_[i](event);
}

void GtkWebWindow::emit(std::string_view event, std::string payload_json) {
  if (destroyed()) return;
  events_.push(std::string(event), std::move(payload_json));
  deliver();
}

void GtkWebWindow::deliver() {
  std::vector<EventQueue::Event> events = events_.take_sendable();
  if (events.empty()) return;
  // One call carries everything queued. Each payload travels as a string that the page parses with
  // JSON.parse: evaluating a megabyte of object literal as script costs far more than that.
  auto* batch = new Batch{this, {}};
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE_VARDICT);
  for (EventQueue::Event& event : events) {
    GVariantBuilder entry;
    g_variant_builder_init(&entry, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&entry, "{sv}", "name", g_variant_new_string(event.name.c_str()));
    g_variant_builder_add(&entry, "{sv}", "payload", json_text(std::move(event.payload)));
    g_variant_builder_add(&list, "{sv}", std::to_string(batch->seqs.size()).c_str(), g_variant_builder_end(&entry));
    batch->seqs.push_back(event.seq);
  }
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&arguments, "{sv}", "events", g_variant_builder_end(&list));
  constexpr std::string_view body = "return window.__scrivlane.__deliver(events)";
  webkit_web_view_call_async_javascript_function(
      view_, body.data(), static_cast<gssize>(body.size()), g_variant_builder_end(&arguments), nullptr, nullptr,
      nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Batch> done(static_cast<Batch*>(data));
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        g_clear_error(&error);
        bool any_failed = false;
        for (std::size_t i = 0; i < done->seqs.size(); ++i) {
          const bool delivered = value != nullptr && taken_at(value, i);
          any_failed = any_failed || !delivered;
          done->window->events_.confirmed(done->seqs[i], delivered);
        }
        if (value != nullptr) g_object_unref(value);
        if (any_failed && !done->window->destroyed()) done->window->deliver();
      },
      batch);
}

void GtkWebWindow::after_pending_keys(std::function<void()> then) {
  if (destroyed()) return;
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&arguments, "{sv}", "pressedAt", g_variant_new_double(keys_.latest_wall_ms()));
  g_variant_builder_add(&arguments, "{sv}", "presses", g_variant_new_double(static_cast<double>(keys_.count())));
  constexpr std::string_view body = "return window.__scrivlane.__keysTaken(pressedAt, presses)";
  // Whatever the page answers, or fails to, `then` runs: a page that cannot answer cannot take keys.
  call_then(view_, body, g_variant_builder_end(&arguments), std::move(then));
}

void GtkWebWindow::page_replaced() {
  keys_.restart();
  events_.page_replaced();
}

void GtkWebWindow::page_ready() {
  events_.page_ready();
  deliver();
  notify({WindowEvent::PageReady{}});
}

void GtkWebWindow::request_close() {
  if (destroyed()) return;
  emit("scrivlane://close-requested", "null");
  notify({WindowEvent::CloseRequested{}});
}

void GtkWebWindow::destroy() {
  if (!destroyed()) gtk_window_destroy(window_);
}

void GtkWebWindow::set_theme(Theme theme) { apply_theme(theme); }

void GtkWebWindow::command(JSCValue* message, WebKitScriptMessageReply* reply) {
  webkit_script_message_reply_ref(reply);
  // Answers arrive from any thread; WebKit is touched on the main thread only.
  const auto send = [reply](bool ok, std::string text) {
    // As the message of a rejection: a plain string, where a resolved answer would need a script value
    // made in a script context of the UI process. Holding the message's context for a late answer (a
    // clip takes up to 20 s), or keeping one of our own, crashed the app within a few dozen commands:
    // WebKit destroys its shared context after a second of quiet, and destroying a context's VM while
    // another lives corrupted the string tables and the heap.
    post_to_main_loop([reply, answer = reply_text(ok, text)] {
      webkit_script_message_reply_return_error_message(reply, answer.c_str());
      webkit_script_message_reply_unref(reply);
    });
  };
  std::string name;
  std::string args = "{}";
  if (jsc_value_is_array(message)) {
    name = string_at(message, 0);
    args = string_at(message, 1);
  }
  Reply answer(name, send);
  if (name.empty()) {
    answer.err("malformed command call");
    return;
  }
  const char* uri = webkit_web_view_get_uri(view_);
  hooks_.call({label_, origin_of(uri != nullptr ? uri : "")}, std::move(name), std::move(args), std::move(answer));
}

bool GtkWebWindow::decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return false;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const bool own = origin_of(uri) == home_origin_ || uri.starts_with("about:");
  if (own && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    webkit_policy_decision_use(decision);
    return true;
  }
  // The page never leaves its origin and never opens windows: a followed link goes to the browser.
  const bool followed = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
                        webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  webkit_policy_decision_ignore(decision);
  if (followed && !own) hooks_.open_link(uri);
  return true;
}

void GtkWebWindow::files_dropped(const GValue* value) {
  std::vector<std::string> paths;
  for (GSList* file = static_cast<GSList*>(g_value_get_boxed(value)); file != nullptr; file = file->next) {
    if (char* path = g_file_get_path(G_FILE(file->data)); path != nullptr) {
      paths.emplace_back(path);
      g_free(path);
    }
  }
  if (!paths.empty()) notify({WindowEvent::FilesDropped{std::move(paths)}});
}

gboolean GtkWebWindow::on_key_pressed(GtkEventControllerKey* controller, guint, guint, GdkModifierType,
                                      gpointer self) {
  GdkEvent* event = gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(controller));
  const auto [monotonic_us, wall_us] = clocks_now();
  static_cast<GtkWebWindow*>(self)->keys_.delivered(event != nullptr ? gdk_event_get_time(event) : 0,
                                                    reinterpret_cast<std::uintptr_t>(event), monotonic_us, wall_us);
  return FALSE;
}

gboolean GtkWebWindow::on_close_request(GtkWindow*, gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  window->after_pending_keys([window] { window->request_close(); });
  return TRUE;
}

void GtkWebWindow::on_focus_moved(GObject*, GParamSpec*, gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  if (window->destroyed()) return;
  GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window->window_));
  // While a menu is open the keyboard is its own.
  if (focus == nullptr || gtk_widget_get_ancestor(focus, GTK_TYPE_POPOVER) != nullptr) return;
  if (!gtk_widget_is_ancestor(focus, GTK_WIDGET(window->header_))) return;
  // Moving from one menu to the next passes over the bar; only a focus still there once the moves
  // are done goes back.
  g_idle_add_once(
      [](gpointer data) {
        auto* again = static_cast<GtkWebWindow*>(data);
        if (again->destroyed()) return;
        GtkWidget* now = gtk_root_get_focus(GTK_ROOT(again->window_));
        if (now != nullptr && gtk_widget_get_ancestor(now, GTK_TYPE_POPOVER) == nullptr &&
            gtk_widget_is_ancestor(now, GTK_WIDGET(again->header_))) {
          again->focus_page();
        }
      },
      window);
}

void GtkWebWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  window->window_ = nullptr;
  window->header_ = nullptr;
  window->view_ = nullptr;
  window->events_.clear();
  window->notify({WindowEvent::Destroyed{}});
}

void GtkWebWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<GtkWebWindow*>(self)->page_replaced();
}

gboolean GtkWebWindow::on_command(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                  gpointer self) {
  static_cast<GtkWebWindow*>(self)->command(message, reply);
  return TRUE;
}

void GtkWebWindow::on_ready(WebKitUserContentManager*, JSCValue*, gpointer self) {
  static_cast<GtkWebWindow*>(self)->page_ready();
}

gboolean GtkWebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                        gpointer self) {
  return static_cast<GtkWebWindow*>(self)->decide_policy(decision, type);
}

gboolean GtkWebWindow::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) {
  return show_script_dialog(static_cast<GtkWebWindow*>(self)->window_, dialog);
}

gboolean GtkWebWindow::on_drop_accept(GtkDropTarget*, GdkDrop* drop, gpointer) {
  // Drags that start inside the page (text, images) are the page's own business.
  return gdk_drop_get_drag(drop) == nullptr;
}

gboolean GtkWebWindow::on_drop(GtkDropTarget*, const GValue* value, double, double, gpointer self) {
  static_cast<GtkWebWindow*>(self)->files_dropped(value);
  return TRUE;
}

}  // namespace scrivlane::shell::gtk
