// The platform on GTK 4 and WebKitGTK 6.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <memory>

#include "shell/gtk/compositing.h"
#include "shell/gtk/gtk_clipboard.h"
#include "shell/gtk/gtk_dialogs.h"
#include "shell/gtk/gtk_menu.h"
#include "shell/gtk/gtk_window.h"
#include "shell/gtk/main_loop.h"
#include "shell/platform.h"

namespace scrivlane::shell {

namespace gtk {
namespace {

// Answers a custom-scheme request from a SchemeResponse: body, status, content type and extra
// headers.
void respond(WebKitURISchemeRequest* request, const SchemeResponse& response) {
  // g_bytes_new copies the body, so the response may go away once this returns.
  GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  // The body size is given as the stream length, so WebKit knows how many bytes to read.
  WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.body.size()));
  webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
  webkit_uri_scheme_response_set_content_type(answer, response.content_type.c_str());
  // WebKit refuses module scripts whose headers lack the type, so it is repeated among them.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", response.content_type.c_str());
  for (const auto& [name, value] : response.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(answer, headers);
  webkit_uri_scheme_request_finish_with_response(request, answer);
  // Once the request is finished, WebKit holds what it needs; the local references are dropped.
  g_object_unref(answer);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

class GtkPlatform final : public Platform {
 public:

  ~GtkPlatform() override {
    // Windows are destroyed before the application is released.
    windows_.clear();
    if (app_ != nullptr) g_object_unref(app_);
  }

  void register_scheme(std::string scheme, SchemeHandler handler) override {
    // Schemes are only recorded here; run registers them with WebKit once GTK has a display.
    schemes_.emplace_back(std::move(scheme), std::move(handler));
  }

  void set_command_handler(CommandHandler handler) override { commands_ = std::move(handler); }
  void set_link_handler(std::function<void(std::string)> handler) override { links_ = std::move(handler); }

  void add_user_script(std::string source, std::string origin) override {
    scripts_.push_back({std::move(source), std::move(origin)});
  }

  void set_menu(Menu menu, std::function<void(std::string_view)> on_choice) override {
    // A choice acts after the keys typed before it, as the user made them.
    auto in_order = [this, on_choice = std::move(on_choice)](std::string_view id) {
      GtkWebWindow* active = active_window();
      // With no active window of ours, the choice runs at once instead of waiting for keys.
      if (active == nullptr) {
        on_choice(id);
        return;
      }
      // The id is copied into a string because the string_view may not outlive the deferred call.
      active->after_pending_keys([on_choice, id = std::string(id)] { on_choice(id); });
    };
    GMenuModel* model =
        install_menu(app_, menu, std::move(in_order), {[this](StandardItem item) { run_standard(item); }});
    // Every window is handed the same model; the local reference is dropped afterwards.
    for (const auto& window : windows_) window->show_menu(model, menu);
    g_object_unref(model);
  }

  Window* window(std::string_view label) override {
    for (const auto& window : windows_) {
      // Destroyed windows stay in windows_ but are never returned, here or from windows().
      if (window->label() == label && !window->destroyed()) return window.get();
    }
    return nullptr;
  }

  std::vector<Window*> windows() override {
    std::vector<Window*> out;
    for (const auto& window : windows_) {
      if (!window->destroyed()) out.push_back(window.get());
    }
    return out;
  }

  void show_dialog(Window* parent, DialogRequest request, DialogDone done) override {
    GtkWindow* gtk_parent = nullptr;
    for (const auto& window : windows_) {
      // A parent that is not one of ours, or null, leaves gtk_parent null and the dialog without a
      // parent window.
      if (window.get() == parent) gtk_parent = window->gtk_window();
    }
    gtk::show_dialog(gtk_parent, request, std::move(done));
  }

  CaretBlink caret_blink() override {
    // While the caret is held still the settings are ours; the page asks for the desktop's.
    if (desktop_caret_) return *desktop_caret_;
    gboolean blinks = TRUE;
    gint period_ms = 1200;
    gint timeout_s = 10;
    g_object_get(gtk_settings_get_default(), "gtk-cursor-blink", &blinks, "gtk-cursor-blink-time", &period_ms,
                 "gtk-cursor-blink-timeout", &timeout_s, nullptr);
    // Negative values clamp to 0, and the timeout is converted from seconds to milliseconds, e.g.
    // 10 becomes 10000.
    return {blinks != FALSE, static_cast<std::uint64_t>(std::max(period_ms, 0)),
            static_cast<std::uint64_t>(std::max(timeout_s, 0)) * 1000};
  }

  void set_caret_blinks(bool blinks) override {
    GtkSettings* settings = gtk_settings_get_default();
    if (blinks) {
      // Clearing the saved values and resetting both properties returns to the desktop's settings.
      desktop_caret_.reset();
      gtk_settings_reset_property(settings, "gtk-cursor-blink");
      gtk_settings_reset_property(settings, "gtk-cursor-blink-time");
      return;
    }
    // The desktop values are saved only on the first hold, while desktop_caret_ is empty, so a
    // second hold does not save the held values in their place.
    if (!desktop_caret_) desktop_caret_ = caret_blink();
    // Held still by a blink too slow ever to come: with blinking switched off the web view services
    // its caret on every display refresh instead, waking its process 60 times a second for nothing.
    g_object_set(settings, "gtk-cursor-blink", TRUE, "gtk-cursor-blink-time", G_MAXINT, nullptr);
  }

  void read_clipboard_html(std::function<void(std::optional<std::string>)> done) override {
    gtk::read_clipboard_html(std::move(done));
  }

  void read_clipboard_image(std::function<void(std::optional<ClipboardImage>)> done) override {
    gtk::read_clipboard_image(std::move(done));
  }

  void post(std::function<void()> task) override { post_to_main_loop(std::move(task)); }

  Result<int, std::string> run(const PlatformInfo& info, std::vector<WindowSpec> specs,
                               std::function<Status<std::string>()> setup) override {
    choose_window_renderer();
    // Without a display, run fails before WebKit is touched.
    if (!gtk_init_check()) {
      return Err{std::string("no display to show the window on (DISPLAY and WAYLAND_DISPLAY are unset or "
                             "unreachable); run it in a virtual display: xvfb-run -a scrivlane")};
    }
    // The page comes from our own scheme and never navigates: the browser's page and resource caches
    // would only hold memory.
    webkit_web_context_set_cache_model(webkit_web_context_get_default(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // Each handler is moved into install_scheme; afterwards schemes_ keeps only the scheme names.
    for (auto& [scheme, handler] : schemes_) install_scheme(scheme, std::move(handler));
    info_ = info;
    specs_ = std::move(specs);
    setup_ = std::move(setup);
    g_set_prgname(info_.product_name.c_str());
    g_set_application_name(info_.product_name.c_str());
    // NON_UNIQUE makes every launch its own instance, so activate runs once.
    app_ = gtk_application_new(info_.application_id.c_str(), G_APPLICATION_NON_UNIQUE);
    g_signal_connect(app_, "activate", G_CALLBACK(+[](GtkApplication*, gpointer self) {
                       static_cast<GtkPlatform*>(self)->activate();
                     }),
                     this);
    // Only the program name is passed, so GApplication never sees the real command line.
    char* argv[] = {info_.product_name.data(), nullptr};
    // Blocks in the main loop until the application quits.
    const int status = g_application_run(G_APPLICATION(app_), 1, argv);
    // A setup failure takes precedence over everything; otherwise a code given to exit takes
    // precedence over the loop's status.
    if (setup_error_) return Err{*setup_error_};
    return exit_code_.value_or(status);
  }

  void exit(int code) override {
    // The code is recorded before quitting so that run returns it.
    exit_code_ = code;
    if (app_ != nullptr) g_application_quit(G_APPLICATION(app_));
  }

 private:
  // WebKit is touched only once a display is known to be there.
  static void install_scheme(const std::string& scheme, SchemeHandler handler) {
    // The handler lives on the heap; the destroy notify deletes it when the context lets the
    // scheme go.
    auto* held = new SchemeHandler(std::move(handler));
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(
        context, scheme.c_str(),
        [](WebKitURISchemeRequest* request, gpointer data) {
          const char* uri = webkit_uri_scheme_request_get_uri(request);
          GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
          const std::string host = parsed != nullptr && g_uri_get_host(parsed) != nullptr ? g_uri_get_host(parsed) : "";
          const std::string path = parsed != nullptr ? g_uri_get_path(parsed) : "";
          if (parsed != nullptr) g_uri_unref(parsed);
          respond(request, (*static_cast<SchemeHandler*>(data))(host, path));
        },
        held, [](gpointer data) { delete static_cast<SchemeHandler*>(data); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Secure lets pages from the scheme use secure-context features; CORS-enabled lets requests to
    // it follow CORS rules.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  }

  void activate() {
    // Runs once: the application is not unique, so nothing activates it again.
    WindowHooks hooks{
        .call = [this](const CallSite& site, std::string name, std::string args, Reply reply) {
          // A call arriving before a command handler is set is dropped, and its reply is not
          // invoked.
          if (commands_) commands_(site, std::move(name), std::move(args), std::move(reply));
        },
        .open_link = [this](std::string url) {
          if (links_) links_(std::move(url));
        },
    };
    for (const WindowSpec& spec : specs_) {
      // Every window gets the same user scripts and a copy of the same hooks.
      windows_.push_back(std::make_unique<GtkWebWindow>(app_, spec, scripts_, hooks));
    }
    // Setup runs after all windows exist, so it can find them through window() and windows().
    if (auto status = setup_(); !status) {
      setup_error_ = status.error();
      // Quitting ends g_application_run, and run then returns the recorded setup error.
      g_application_quit(G_APPLICATION(app_));
    }
  }

  GtkWebWindow* active_window() const {
    GtkWindow* active = gtk_application_get_active_window(app_);
    for (const auto& window : windows_) {
      // Matches by GtkWindow pointer, skipping windows already destroyed.
      if (window->gtk_window() == active && !window->destroyed()) return window.get();
    }
    return nullptr;
  }

  void run_standard(StandardItem item) {
    if (item == StandardItem::About) {
      // A label given the focus selects its text: the dialog would open with the product's name selected.
      g_object_set(gtk_settings_get_default(), "gtk-label-select-on-focus", FALSE, nullptr);
      gtk_show_about_dialog(gtk_application_get_active_window(app_), "program-name", info_.product_name.c_str(),
                            "version", info_.version.c_str(), nullptr);
      return;
    }
    // Editing commands need one of our windows to be active; otherwise the item does nothing.
    if (GtkWebWindow* window = active_window(); window != nullptr) {
      // The menu held the keyboard: the command goes to the page's focused element once it is back.
      const char* command = item == StandardItem::Cut    ? WEBKIT_EDITING_COMMAND_CUT
                            : item == StandardItem::Copy ? WEBKIT_EDITING_COMMAND_COPY
                            : item == StandardItem::Paste ? WEBKIT_EDITING_COMMAND_PASTE
                                                          : WEBKIT_EDITING_COMMAND_SELECT_ALL;
      window->with_page_focused([window, command] {
        // The window may be destroyed by the time the page has focus again, hence the check.
        if (!window->destroyed()) webkit_web_view_execute_editing_command(window->web_view(), command);
      });
    }
  }

  PlatformInfo info_;
  GtkApplication* app_ = nullptr;
  std::vector<std::pair<std::string, SchemeHandler>> schemes_;
  CommandHandler commands_;
  std::function<void(std::string)> links_;
  std::vector<UserScript> scripts_;
  std::vector<WindowSpec> specs_;
  std::function<Status<std::string>()> setup_;
  std::optional<std::string> setup_error_;
  std::optional<CaretBlink> desktop_caret_;
  std::optional<int> exit_code_;
  // Windows live as long as the platform, destroyed or not, so late callbacks never see freed memory.
  std::vector<std::unique_ptr<GtkWebWindow>> windows_;
};

}  // namespace
}  // namespace gtk

std::unique_ptr<Platform> make_platform() { return std::make_unique<gtk::GtkPlatform>(); }

}  // namespace scrivlane::shell
