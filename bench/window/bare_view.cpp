// The web view's own floor: a GTK 4 window with one WebKitGTK web view, as the application has, whose page
// copies a textarea's text into a div on each input. With --round-trip the page first sends the text to the
// native side and copies it when the answer comes back, as an edit that goes through native code would.
//
//   bare_view TEXT_FILE [--round-trip]
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct Setup {
  std::string page;
};

// The text goes into the page as a JSON string; "</" is escaped so it cannot end the script.
std::string script_string(const std::string& text) {
  std::string json = nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string out;
  out.reserve(json.size());
  for (std::size_t i = 0; i < json.size(); ++i) {
    out += json[i];
    if (json[i] == '<' && i + 1 < json.size() && json[i + 1] == '/') out += '\\';
  }
  return out;
}

std::string page_of(const std::string& text, bool round_trip) {
  std::ostringstream page;
  page << R"(<!doctype html><meta charset="utf-8"><style>
html, body { margin: 0; height: 100%; background: #fff; color: #222; }
body { display: flex; }
textarea, #out { box-sizing: border-box; width: 50%; height: 100%; margin: 0; padding: 16px 24px; border: 0;
  font: 15px/1.6 sans-serif; overflow: auto; outline: none; resize: none; }
#out { white-space: pre-wrap; border-left: 1px solid #ddd; }
</style><textarea id="src" spellcheck="false"></textarea><div id="out"></div><script>
const src = document.getElementById('src');
const out = document.getElementById('out');
src.value = )" << script_string(text) << R"(;
out.textContent = src.value;
src.focus();
src.setSelectionRange(0, 0);
)";
  if (round_trip) {
    page << "src.addEventListener('input', () => { window.webkit.messageHandlers.echo.postMessage(src.value.length)"
            ".then(() => { out.textContent = src.value; }); });\n";
  } else {
    page << "src.addEventListener('input', () => { out.textContent = src.value; });\n";
  }
  page << "</script>";
  return page.str();
}

gboolean on_echo(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  webkit_script_message_reply_return_value(reply, message);
  return TRUE;
}

void activate(GtkApplication* app, gpointer data) {
  const auto* setup = static_cast<const Setup*>(data);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "echo", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::echo", G_CALLBACK(on_echo), nullptr);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
  g_object_unref(content);

  GtkWindow* window = GTK_WINDOW(gtk_application_window_new(app));
  gtk_window_set_titlebar(window, gtk_header_bar_new());
  gtk_window_set_default_size(window, 1200, 800);
  gtk_window_set_child(window, view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), setup->page.c_str(), "about:blank");
  gtk_window_present(window);
  gtk_widget_grab_focus(view);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bare_view TEXT_FILE [--round-trip]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "bare_view: cannot read %s\n", argv[1]);
    return 2;
  }
  std::ostringstream text;
  text << in.rdbuf();
  const bool round_trip = argc > 2 && std::strcmp(argv[2], "--round-trip") == 0;
  Setup setup{page_of(text.str(), round_trip)};
  GtkApplication* app = gtk_application_new("org.scrivlane.BareView", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(activate), &setup);
  char* args[] = {argv[0], nullptr};
  const int status = g_application_run(G_APPLICATION(app), 1, args);
  g_object_unref(app);
  return status;
}
