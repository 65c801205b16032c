// Probe windows on WebKitGTK: one web context for all of them, apart from the app's, and an ephemeral
// network session per window. Everything a site can keep (cookies, storage, caches) lives in the session,
// and WebKit never shares a web process between sessions; a context per window only cost seconds of start.
// After the first probe, one spare view waits with its web process started, for the next probe, and is
// dropped after some minutes without one.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "shell/probe_windows.h"

namespace scrivlane::shell {

namespace gtk {
namespace {

constexpr const char* kScriptWorld = "scrivlane-clip";
// How long the spare view waits for a probe before its web process is let go.
constexpr guint kSpareIdleSeconds = 180;

struct Probe {
  std::string label;
  std::string result_scheme;
  ProbeHooks hooks;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
};

void evaluate_isolated(Probe* probe, const std::string& script) {
  // An evaluation error leaves the page without a result; the command's time limit ends it.
  webkit_web_view_evaluate_javascript(probe->view, script.c_str(), static_cast<gssize>(script.size()), kScriptWorld,
                                      nullptr, nullptr, nullptr, nullptr);
}

void report_load(Probe* probe, PageLoad event) {
  probe->hooks.page_load(event, [probe](std::string script) { evaluate_isolated(probe, script); });
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  switch (event) {
    case WEBKIT_LOAD_STARTED: return report_load(probe, PageLoad::Started);
    case WEBKIT_LOAD_COMMITTED: return report_load(probe, PageLoad::Committed);
    case WEBKIT_LOAD_FINISHED: return report_load(probe, PageLoad::Finished);
    default: return;
  }
}

// Pages never show a dialog. Handled here, an alert returns at once, a confirmation answers no, a prompt
// nothing, and a page waiting for one is not held until the command runs out of time.
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog*, gpointer) { return TRUE; }
gboolean on_print(WebKitWebView*, WebKitPrintOperation*, gpointer) { return TRUE; }
gboolean on_authenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer) {
  webkit_authentication_request_cancel(request);
  return TRUE;
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, char* failing_uri, GError* error, gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  const bool replaced =
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
  if (!replaced) {
    report_load(probe, PageLoad::Failed);
    probe->hooks.load_failed(failing_uri != nullptr ? failing_uri : "");
  }
  // No error page: there is nothing to clip on it.
  return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // Shown or dropped, never saved to disk.
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (webkit_response_policy_decision_is_mime_type_supported(response))
      webkit_policy_decision_use(decision);
    else
      webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // The result never loads: a load of another scheme would start a new web process for it first.
  // The signal is this view's own, so the result comes from this probe's page.
  if (uri.starts_with(probe->result_scheme + ":")) {
    webkit_policy_decision_ignore(decision);
    probe->hooks.scheme_request(uri);
    return TRUE;
  }
  if (uri == "about:blank") {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  g_object_ref(decision);
  probe->hooks.navigation(uri, [decision](bool allow) {
    if (allow)
      webkit_policy_decision_use(decision);
    else
      webkit_policy_decision_ignore(decision);
    g_object_unref(decision);
  });
  return TRUE;
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  static_cast<Probe*>(data)->hooks.page_gone();
}

WebKitSettings* probe_settings() {
  WebKitSettings* settings = webkit_settings_new();
  g_object_set(settings, "enable-javascript", TRUE, "javascript-can-open-windows-automatically", FALSE, "enable-webrtc",
               FALSE, "enable-webaudio", FALSE, "enable-media", FALSE, "enable-webgl", FALSE, "enable-developer-extras",
               FALSE, "enable-page-cache", FALSE, "media-playback-requires-user-gesture", TRUE,
               "enable-back-forward-navigation-gestures", FALSE, nullptr);
  return settings;
}

// A view in its never-shown window, on an ephemeral session of its own that goes through `proxy_uri`.
struct ProbeView {
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  std::string proxy_uri;
};

class GtkProbeWindows final : public ProbeWindows {
 public:
  Status<std::string> open(const ProbeSpec& spec, ProbeHooks hooks) override {
    auto probe = std::make_unique<Probe>(Probe{spec.label, spec.result_scheme, std::move(hooks)});
    Probe* raw = probe.get();
    ProbeView made = spare_.view != nullptr && spare_.proxy_uri == spec.proxy_uri ? take_spare()
                                                                                   : make_view(spec.proxy_uri);
    if (made.view == nullptr) return Err{std::string("no web view")};
    raw->view = made.view;
    raw->window = made.window;

    g_signal_connect(raw->view, "load-changed", G_CALLBACK(on_load_changed), raw);
    g_signal_connect(raw->view, "load-failed", G_CALLBACK(on_load_failed), raw);
    g_signal_connect(raw->view, "decide-policy", G_CALLBACK(on_decide_policy), raw);
    g_signal_connect(raw->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), raw);
    g_signal_connect(raw->view, "script-dialog", G_CALLBACK(on_script_dialog), raw);
    g_signal_connect(raw->view, "print", G_CALLBACK(on_print), raw);
    g_signal_connect(raw->view, "authenticate", G_CALLBACK(on_authenticate), raw);
    gtk_window_set_title(raw->window, spec.title.c_str());
    webkit_web_view_load_uri(raw->view, spec.url.c_str());
    probes_.push_back(std::move(probe));
    // The next probe's view, its web process starting while this one loads: starting one was about a
    // third of the time to a result (1.65 s to 1.3 s for a plain page, see app/clip/README.md).
    last_proxy_ = spec.proxy_uri;
    g_idle_add_once(
        [](gpointer self) {
          auto* windows = static_cast<GtkProbeWindows*>(self);
          if (windows->spare_.view == nullptr) windows->keep_spare(windows->make_view(windows->last_proxy_));
        },
        this);
    return Unit{};
  }

  ~GtkProbeWindows() override {
    if (spare_expiry_ != 0) g_source_remove(spare_expiry_);
  }

  void close(std::string_view label) override {
    std::erase_if(probes_, [label](const std::unique_ptr<Probe>& probe) {
      if (probe->label != label) return false;
      g_signal_handlers_disconnect_by_data(probe->view, probe.get());
      gtk_window_destroy(probe->window);
      g_object_unref(probe->window);
      return true;
    });
  }

 private:
  ProbeView take_spare() {
    if (spare_expiry_ != 0) g_source_remove(std::exchange(spare_expiry_, 0));
    return std::exchange(spare_, {});
  }

  void keep_spare(ProbeView view) {
    spare_ = view;
    if (spare_.view == nullptr) return;
    spare_expiry_ = g_timeout_add_once(
        kSpareIdleSeconds * 1000,
        [](gpointer self) {
          auto* windows = static_cast<GtkProbeWindows*>(self);
          windows->spare_expiry_ = 0;
          ProbeView spare = std::exchange(windows->spare_, {});
          if (spare.window == nullptr) return;
          gtk_window_destroy(spare.window);
          g_object_unref(spare.window);
        },
        this);
  }

  ProbeView make_view(const std::string& proxy_uri) {
    if (context_ == nullptr) context_ = webkit_web_context_new();
    WebKitNetworkSession* session = webkit_network_session_new_ephemeral();
    WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new(proxy_uri.c_str(), nullptr);
    webkit_network_session_set_proxy_settings(session, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
    webkit_network_proxy_settings_free(proxy);
    WebKitSettings* settings = probe_settings();
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "network-session", session,
                                              "settings", settings, nullptr));
    g_object_unref(settings);
    g_object_unref(session);
    if (view == nullptr) return {};
    // Never shown: the window only gives the view a toplevel to live in.
    GtkWindow* window = GTK_WINDOW(gtk_window_new());
    gtk_window_set_child(window, GTK_WIDGET(view));
    g_object_ref_sink(window);
    return ProbeView{window, view, proxy_uri};
  }

  // Created with the first probe; it has no scheme of the app's and no script bridge.
  WebKitWebContext* context_ = nullptr;
  std::vector<std::unique_ptr<Probe>> probes_;
  ProbeView spare_;
  guint spare_expiry_ = 0;
  std::string last_proxy_;
};

}  // namespace
}  // namespace gtk

std::unique_ptr<ProbeWindows> make_probe_windows() { return std::make_unique<gtk::GtkProbeWindows>(); }

}  // namespace scrivlane::shell
