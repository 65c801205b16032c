/*
 * Registers the shell's own commands in the command table: app version, caret blinking, clipboard
 * reads, window close, destroy and appearance, and the open, save and message dialogs. Each
 * argument struct is read from the call's JSON through its json::Record field list. All of them
 * run inline. The clipboard and dialog commands answer later through the ReplyFn their callbacks
 * keep, while the others return their reply directly. Window commands act on the calling page's
 * window and fail when the call came from none.
 */
#include "shell/shell_commands.h"

#include <optional>
#include <string>
#include <vector>

#include "app/vault/images.h"
#include "base/json_writer.h"

namespace scrivlane {
namespace shell {
namespace {

// An absent scheme means following the system; only "light" and "dark" are accepted as values.
struct AppearanceArgs {
  std::optional<std::string> scheme;
};
// False stops the web views' caret blinking; true gives the desktop's setting back.
struct CaretArgs {
  bool blink = true;
};
struct DialogOpenArgs {
  std::optional<std::string> title;
  std::optional<bool> directory;
  std::optional<bool> multiple;
  std::optional<std::vector<FileFilter>> filters;
  std::optional<std::string> default_path;
};
struct DialogSaveArgs {
  std::optional<std::string> title;
  std::optional<std::vector<FileFilter>> filters;
  std::optional<std::string> default_path;
};
// `message` is the only non-optional field among the three dialog argument structs.
struct DialogMessageArgs {
  std::string message;
  std::optional<std::string> title;
};

}  // namespace
}  // namespace shell

// Each Record pairs JSON keys with the struct's members for the reader.
template <>
struct json::Record<shell::FileFilter> {
  static constexpr std::string_view name = "struct FileFilter";
  static constexpr auto fields = std::tuple{json::field("name", &shell::FileFilter::name),
                                            json::field("extensions", &shell::FileFilter::extensions)};
};
template <>
struct json::Record<shell::AppearanceArgs> {
  static constexpr std::string_view name = "struct AppearanceArgs";
  static constexpr auto fields = std::tuple{json::field("scheme", &shell::AppearanceArgs::scheme)};
};
template <>
struct json::Record<shell::CaretArgs> {
  static constexpr std::string_view name = "struct CaretArgs";
  static constexpr auto fields = std::tuple{json::field("blink", &shell::CaretArgs::blink)};
};
template <>
struct json::Record<shell::DialogOpenArgs> {
  static constexpr std::string_view name = "struct DialogOpenArgs";
  // The page sends "defaultPath" in camel case, and it lands in `default_path`.
  static constexpr auto fields = std::tuple{
      json::field("title", &shell::DialogOpenArgs::title), json::field("directory", &shell::DialogOpenArgs::directory),
      json::field("multiple", &shell::DialogOpenArgs::multiple), json::field("filters", &shell::DialogOpenArgs::filters),
      json::field("defaultPath", &shell::DialogOpenArgs::default_path)};
};
template <>
struct json::Record<shell::DialogSaveArgs> {
  static constexpr std::string_view name = "struct DialogSaveArgs";
  static constexpr auto fields = std::tuple{json::field("title", &shell::DialogSaveArgs::title),
                                            json::field("filters", &shell::DialogSaveArgs::filters),
                                            json::field("defaultPath", &shell::DialogSaveArgs::default_path)};
};
template <>
struct json::Record<shell::DialogMessageArgs> {
  static constexpr std::string_view name = "struct DialogMessageArgs";
  static constexpr auto fields = std::tuple{json::field("message", &shell::DialogMessageArgs::message),
                                            json::field("title", &shell::DialogMessageArgs::title)};
};

namespace shell {
namespace {

// The chosen path, all of them for a multiple choice, or null when cancelled or only a message.
std::string dialog_answer(const DialogRequest& request, const std::vector<std::string>& paths) {
  std::string out;
  json::Writer writer(out);
  // A message dialog answers null even if paths came back; for the other kinds, an empty list
  // means cancelled.
  if (request.kind == DialogRequest::Kind::Message || paths.empty()) {
    writer.null();
  } else if (!request.multiple) {
    writer.string(paths.front());
  } else {
    writer.begin_array();
    for (const std::string& path : paths) writer.string(path);
    writer.end_array();
  }
  return out;
}

// The calling page's window; commands from elsewhere (a tool without windows) have none.
Window* caller(Platform& platform, const CommandContext& context) { return platform.window(context.window); }

// The error names the label, for example "no window main".
CommandReply no_window(const CommandContext& context) { return Err{"no window " + context.window}; }

// Each dialog kind is a permission of its own; the request is answered when the dialog closes.
template <class Args, class RequestOf>
void add_dialog(CommandTable& table, Platform& platform, const config::Permissions& permissions, std::string_view kind,
                RequestOf request_of) {
  // Permission is read once, at registration, so a later change to `permissions` does not reach
  // the command.
  const bool allowed = config::dialog_allowed(permissions, kind);
  // Registers "dialog_open", "dialog_save" or "dialog_message". `kind` is a captured string_view,
  // so its characters must outlive the table; the callers pass literals.
  table.add<Args>("dialog_" + std::string(kind), RunOn::Inline,
                  [&platform, allowed, kind, request_of](const CommandContext& context, Args args, ReplyFn reply) {
                    // A denied dialog answers with an error at once and never reaches the
                    // platform.
                    if (!allowed) return reply(Err{"dialog." + std::string(kind) + " not allowed"});
                    const DialogRequest request = request_of(std::move(args));
                    // The completion keeps copies of `reply` and the request, so the answer can
                    // arrive long after this lambda has returned.
                    platform.show_dialog(caller(platform, context), request,
                                         [reply, request](std::vector<std::string> paths) {
                                           reply(dialog_answer(request, paths));
                                         });
                  });
}

}  // namespace

void register_shell_commands(CommandTable& table, Platform& platform, const config::Permissions& permissions,
                             std::string_view version) {
  // The version's JSON reply is built once, at registration, and returned for every call.
  table.add<NoArgs>("app_version", RunOn::Inline, [answer = json_reply(std::string(version))](const CommandContext&, NoArgs) {
    return answer;
  });
  table.add<NoArgs>("window_caret_blink", RunOn::Inline, [&platform](const CommandContext&, NoArgs) -> CommandReply {
    const CaretBlink blink = platform.caret_blink();
    std::string out;
    // Answers, with CaretBlink's defaults, {"blink":true,"periodMs":1200,"timeoutMs":10000}.
    json::Writer(out)
        .begin_object()
        .key("blink").boolean(blink.blinks)
        .key("periodMs").number(blink.period_ms)
        .key("timeoutMs").number(blink.timeout_ms)
        .end_object();
    return out;
  });
  table.add<CaretArgs>("window_set_caret_blink", RunOn::Inline, [&platform](const CommandContext&, CaretArgs args) {
    platform.set_caret_blinks(args.blink);
    return null_reply();
  });
  table.add<NoArgs>("clipboard_read_html", RunOn::Inline, [&platform](const CommandContext&, NoArgs, ReplyFn reply) {
    platform.read_clipboard_html([reply](std::optional<std::string> html) {
      // A clipboard without HTML answers JSON null rather than an error.
      reply(html ? json_reply(std::move(*html)) : null_reply());
    });
  });
  table.add<NoArgs>("clipboard_read_image", RunOn::Inline, [&platform](const CommandContext&, NoArgs, ReplyFn reply) {
    platform.read_clipboard_image([reply](std::optional<ClipboardImage> image) {
      if (!image) return reply(null_reply());
      std::string out;
      json::Writer(out)
          .begin_object()
          .key("data").string(vault::encode_base64(image->bytes))
          .key("mime").string(image->mime)
          .end_object();
      reply(CommandReply(std::move(out)));
    });
  });
  table.add<NoArgs>("window_close", RunOn::Inline, [&platform](const CommandContext& context, NoArgs) {
    Window* window = caller(platform, context);
    if (window == nullptr) return no_window(context);
    // This only asks: the page receives the close request and decides, unlike window_destroy
    // below.
    window->request_close();
    return null_reply();
  });
  table.add<NoArgs>("window_destroy", RunOn::Inline, [&platform](const CommandContext& context, NoArgs) {
    Window* window = caller(platform, context);
    if (window == nullptr) return no_window(context);
    window->destroy();
    return null_reply();
  });
  table.add<AppearanceArgs>("window_set_appearance", RunOn::Inline,
                            [&platform](const CommandContext& context, AppearanceArgs args) -> CommandReply {
                              const auto& scheme = args.scheme;
                              // An unknown scheme fails before the window is looked up; "sepia"
                              // gives "unknown scheme sepia".
                              if (scheme && *scheme != "light" && *scheme != "dark") return Err{"unknown scheme " + *scheme};
                              Window* window = caller(platform, context);
                              if (window == nullptr) return no_window(context);
                              // No scheme maps to System, "dark" to Dark, and "light" to Light.
                              window->set_theme(!scheme ? Theme::System : *scheme == "dark" ? Theme::Dark : Theme::Light);
                              return null_reply();
                            });

  // Absent fields fall back to an empty title, files rather than directories, a single choice, no
  // filters and no default path.
  add_dialog<DialogOpenArgs>(table, platform, permissions, "open", [](DialogOpenArgs args) {
    return DialogRequest{.kind = DialogRequest::Kind::Open,
                         .title = args.title.value_or(""),
                         .directory = args.directory.value_or(false),
                         .multiple = args.multiple.value_or(false),
                         .filters = args.filters.value_or(std::vector<FileFilter>{}),
                         .default_path = args.default_path.value_or(""),
                         .message = {}};
  });
  add_dialog<DialogSaveArgs>(table, platform, permissions, "save", [](DialogSaveArgs args) {
    return DialogRequest{.kind = DialogRequest::Kind::Save,
                         .title = args.title.value_or(""),
                         .directory = false,
                         .multiple = false,
                         .filters = args.filters.value_or(std::vector<FileFilter>{}),
                         .default_path = args.default_path.value_or(""),
                         .message = {}};
  });
  // A message dialog carries only a title and its text, and its answer is always null.
  add_dialog<DialogMessageArgs>(table, platform, permissions, "message", [](DialogMessageArgs args) {
    return DialogRequest{.kind = DialogRequest::Kind::Message,
                         .title = args.title.value_or(""),
                         .directory = false,
                         .multiple = false,
                         .filters = {},
                         .default_path = {},
                         .message = std::move(args.message)};
  });
}

}  // namespace shell
}  // namespace scrivlane
