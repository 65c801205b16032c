#pragma once

// The desktop platform behind the application: web views in windows, the page's command calls and
// events, custom URI schemes, the menu, dialogs and the main loop. Nothing of the toolkit shows here,
// so another toolkit can implement it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"
#include "shell/menu.h"
#include "shell/reply.h"

namespace scrivlane::shell {

struct SchemeResponse {
  int status = 200;
  std::string content_type;
  std::string body;
  // Sent besides Content-Type, which every response repeats among its headers.
  std::vector<std::pair<std::string, std::string>> headers;
};

// Answers a request for a path (with its query stripped) of a registered scheme. Runs on the main thread.
using SchemeHandler = std::function<SchemeResponse(std::string_view host, std::string_view path)>;

// Where a command call comes from: the window's label and the origin of the page it shows.
struct CallSite {
  std::string window_label;
  std::string origin;
};

// Receives every command call of every page, on the main thread.
using CommandHandler =
    std::function<void(const CallSite& site, std::string name, std::string args_json, Reply reply)>;

enum class Theme { System, Light, Dark };

struct WindowEvent {
  struct CloseRequested {};
  struct Destroyed {};
  struct FilesDropped {
    std::vector<std::string> paths;
  };
  // The page has attached its listeners; queued events have been delivered.
  struct PageReady {};
  std::variant<CloseRequested, Destroyed, FilesDropped, PageReady> what;
};

using WindowEventHandler = std::function<void(const WindowEvent&)>;

struct WindowSpec {
  std::string label;
  std::string url;
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
};

// One window with its web view. Use it on the main thread only (post to it from elsewhere).
class Window {
 public:
  virtual ~Window() = default;

  virtual const std::string& label() const = 0;
  // Delivers an event to the page: queued until the page reports ready, and queued again when a load
  // replaces the page before it saw the event.
  virtual void emit(std::string_view event, std::string payload_json) = 0;
  // Asks the window to close, as its close button does: the page receives the close request and decides.
  virtual void request_close() = 0;
  virtual void destroy() = 0;
  virtual void set_theme(Theme theme) = 0;
  // Handlers run in the order they were added.
  virtual void add_event_handler(WindowEventHandler handler) = 0;
};

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct DialogRequest {
  enum class Kind { Open, Save, Message } kind = Kind::Open;
  std::string title;
  bool directory = false;
  bool multiple = false;
  std::vector<FileFilter> filters;
  std::string default_path;
  std::string message;
};

// The chosen paths; empty when the dialog was cancelled or only showed a message.
using DialogDone = std::function<void(std::vector<std::string> paths)>;

// An image read from the clipboard: its bytes and their MIME type.
struct ClipboardImage {
  std::string bytes;
  std::string mime;
};

// How the desktop wants a text caret to blink: `blinks` at all, one on-off cycle per `period_ms`, and
// not after `timeout_ms` without input (a still caret lets an idle window draw nothing).
struct CaretBlink {
  bool blinks = true;
  std::uint64_t period_ms = 1200;
  std::uint64_t timeout_ms = 10000;
};

struct PlatformInfo {
  std::string application_id;
  std::string product_name;
  std::string version;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Pages of this scheme count as secure and may load each other's resources (module scripts need it).
  virtual void register_scheme(std::string scheme, SchemeHandler handler) = 0;
  virtual void set_command_handler(CommandHandler handler) = 0;
  // Called with a link the page tried to open, which never replaces the page or opens a window here.
  virtual void set_link_handler(std::function<void(std::string url)> handler) = 0;
  // Injected at the start of every top-level page of `origin`, before the page's own scripts.
  virtual void add_user_script(std::string source, std::string origin) = 0;
  virtual void set_menu(Menu menu, std::function<void(std::string_view id)> on_choice) = 0;

  virtual Window* window(std::string_view label) = 0;
  virtual std::vector<Window*> windows() = 0;
  virtual void show_dialog(Window* parent, DialogRequest request, DialogDone done) = 0;
  virtual CaretBlink caret_blink() = 0;
  // False stops the web views' own caret blinking (the page draws its caret itself, but the web view
  // still blinks an invisible one); true gives the desktop's setting back.
  virtual void set_caret_blinks(bool blinks) = 0;
  // The clipboard's HTML as UTF-8, answered on the main thread without blocking it (the web view's own
  // read of a large paste holds the window for seconds); nullopt when there is none.
  virtual void read_clipboard_html(std::function<void(std::optional<std::string>)> done) = 0;
  // The clipboard's image, answered on the main thread: a copied image file's bytes (the first file
  // whose content type is an image) or a copied picture as PNG; nullopt when it holds neither.
  virtual void read_clipboard_image(std::function<void(std::optional<ClipboardImage>)> done) = 0;

  // Runs `task` on the main thread soon; callable from any thread.
  virtual void post(std::function<void()> task) = 0;

  // Creates the windows, runs `setup` once before the loop and then the main loop until exit().
  // A failing setup returns its error without running the loop.
  virtual Result<int, std::string> run(const PlatformInfo& info, std::vector<WindowSpec> windows,
                                       std::function<Status<std::string>()> setup) = 0;
  virtual void exit(int code) = 0;
};

// The platform of this build (GTK 4 with WebKitGTK here).
std::unique_ptr<Platform> make_platform();

}  // namespace scrivlane::shell
