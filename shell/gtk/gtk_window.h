#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "shell/event_queue.h"
#include "shell/key_presses.h"
#include "shell/platform.h"

namespace scrivlane::shell::gtk {

struct UserScript {
  std::string source;
  std::string origin;
};

// What a window needs of the platform that owns it.
struct WindowHooks {
  std::function<void(const CallSite&, std::string name, std::string args_json, Reply reply)> call;
  std::function<void(std::string url)> open_link;
};

class GtkWebWindow final : public Window {
 public:
  GtkWebWindow(GtkApplication* app, const WindowSpec& spec, const std::vector<UserScript>& scripts, WindowHooks hooks);
  ~GtkWebWindow() override;

  const std::string& label() const override { return label_; }
  void emit(std::string_view event, std::string payload_json) override;
  void request_close() override;
  void destroy() override;
  void set_theme(Theme theme) override;
  void add_event_handler(WindowEventHandler handler) override;

  // The menu bar goes into the header bar, its accelerators onto the window.
  void show_menu(GMenuModel* model, const Menu& menu);

  // Runs `then` once the page has taken every key press handed to the web view so far. Keys travel to
  // the web process one at a time behind WebKit's own queue, while a close request or a menu command
  // goes to the page by another road and would overtake keys still waiting there.
  void after_pending_keys(std::function<void()> then);

  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }
  // Gives the keyboard back to the page (after a menu, a dialog).
  void focus_page();
  // Gives the keyboard back to the page and runs `then` once the page has it (or after half a second).
  void with_page_focused(std::function<void()> then);
  bool destroyed() const { return window_ == nullptr; }

 private:
  void notify(const WindowEvent& event);
  void deliver();
  void page_replaced();
  void page_ready();
  void command(JSCValue* message, WebKitScriptMessageReply* reply);
  bool decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  void files_dropped(const GValue* value);

  static gboolean on_key_pressed(GtkEventControllerKey*, guint, guint, GdkModifierType, gpointer self);
  static gboolean on_close_request(GtkWindow*, gpointer self);
  static void on_focus_moved(GObject*, GParamSpec*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static gboolean on_command(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer self);
  static void on_ready(WebKitUserContentManager*, JSCValue*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog*, gpointer self);
  static gboolean on_drop_accept(GtkDropTarget*, GdkDrop*, gpointer self);
  static gboolean on_drop(GtkDropTarget*, const GValue*, double, double, gpointer self);

  std::string label_;
  std::string home_origin_;
  WindowHooks hooks_;
  GtkWindow* window_ = nullptr;
  GtkHeaderBar* header_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::vector<WindowEventHandler> handlers_;
  EventQueue events_;
  // Key presses handed to the web view since the page it shows was loaded.
  KeyPresses keys_;
};

}  // namespace scrivlane::shell::gtk
