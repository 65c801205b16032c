/*
 * Starts the application by building the generated configuration, the shared state and a
 * Dispatcher holding every command, then handing the platform its command, link, scheme and script
 * hooks before running it. Page calls pass the permission check in route_call before any command
 * sees them. Events from any thread are posted to the main thread and sent to every window. Work
 * that needs the main window runs in the callback given to Platform::run, once the windows exist.
 * Any start-up failure ends the process through stop.
 */
#include "shell/start_up.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <variant>

#include <nlohmann/json.hpp>

#include "app/agent/capture.h"
#include "app/command/dispatcher.h"
#include "app/commands.h"
#include "app/import/drop.h"
#include "app/import/import_queue.h"
#include "app/network/usage_report.h"
#include "app/session/doc_watcher.h"
#include "app/state.h"
#include "base/log.h"
#include "config/context.h"
#include "shell/asset_server.h"
#include "shell/big_stack_thread.h"
#include "shell/bridge_script.h"
#include "shell/clip_probe.h"
#include "shell/external_open.h"
#include "shell/launcher.h"
#include "shell/menu.h"
#include "shell/platform.h"
#include "shell/probe_windows.h"
#include "shell/shell_commands.h"
#include "shell/test_hooks.h"
#include "shell/window_events.h"

namespace scrivlane::shell {

namespace {

constexpr int kStartUpFailure = 101;
constexpr std::size_t kConfigStack = 8 * 1024 * 1024;

// std::_Exit runs no atexit handlers or static destructors and flushes no C streams, so stderr is
// flushed by hand first.
[[noreturn]] void stop(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(kStartUpFailure);
}

// The optional is filled only inside the lambda, on a thread with an 8 MiB stack. A thread that
// cannot be created, or a build that reports an error, both stop the process.
config::Context build_configuration() {
  std::optional<Result<config::Context, std::string>> built;
  if (!run_on_thread_with_stack(kConfigStack, [&] { built.emplace(config::build_context()); })) {
    stop("unable to create thread with 8MiB stack");
  }
  if (!built->ok()) stop("the generated configuration failed while it was being created: " + built->error());
  return std::move(built->value());
}

// The import worker and its channel; the drop handler on the main window holds the only sending end,
// so the worker ends when the window's handlers go, at the end of the process.
void start_import(Window& main, const EventSink& emit) {
  auto queue = std::make_shared<imports::ImportQueue>();
  try {
    // The worker is detached, so nothing joins it; a thread that cannot be created surfaces as
    // std::system_error.
    imports::spawn_import_worker(emit, queue).detach();
  } catch (const std::system_error&) {
    stop("failed to spawn thread");
  }
  auto sender = std::make_shared<imports::ImportSender>(queue);
  main.add_event_handler([emit, sender](const WindowEvent& event) {
    if (const auto* dropped = std::get_if<WindowEvent::FilesDropped>(&event.what)) {
      imports::on_drag_drop(emit, *sender, dropped->paths);
    }
  });
}

// The logger is installed first so the later steps can log. A missing main window or a failed
// capture thread stops the process, so the Status answered here is always Unit.
Status<std::string> setup(Platform& platform, const config::Context& context, const AppState& state,
                          const EventSink& emit) {
  if (auto installed = log::install(log::start_logger()); !installed) stop(installed.error());
  log::info(log::kApp, "scrivlane 启动");

  Window* main = platform.window(context.window.label);
  if (main == nullptr) stop("主窗口已注册");

  // Menu choices go to every page; the page acts on them, quitting included.
  platform.set_menu(build_menu(), [&platform](std::string_view id) {
    const std::string payload = nlohmann::json(std::string(id)).dump();
    for (Window* window : platform.windows()) window->emit("scrivlane://menu-action", payload);
  });

  // The store is loaded before the thread's first look, so it sees the stored switch.
  if (!agent::start_capture(state.agents, emit)) stop("failed to spawn thread");

  start_import(*main, emit);
  // The handler copies network but captures platform and context by reference. on_window_event
  // runs the closing report before it quits, when the window is destroyed.
  main->add_event_handler([&platform, &context, network = state.network](const WindowEvent& event) {
    on_window_event(platform, event, [&] { network::send_closing_report(*network, context.identity.version); });
  });
  return Unit{};
}

struct Routes {
  const config::Context& context;
  const Dispatcher& dispatcher;
  std::string app_origin;
};

// A refused call never reaches the dispatcher. Otherwise the CommandReply becomes the page's ok or
// err answer, and the caller's window label goes along with the call.
void route_call(const Routes& routes, const CallSite& site, std::string name, std::string args, Reply reply) {
  if (!config::may_call_commands(routes.context.permissions, {site.window_label, site.origin}, routes.app_origin)) {
    reply.err("Command " + name + " not allowed here");
    return;
  }
  routes.dispatcher.invoke(
      name, args,
      [reply](CommandReply answer) {
        if (answer.ok()) reply.ok(std::move(answer).value());
        else reply.err(std::move(answer).error());
      },
      site.window_label);
}

}  // namespace

int run() {
  std::shared_ptr<Platform> platform = make_platform();
  const AppState state;

  // Events may come from any thread, even from a task that ends after the loop did; windows are touched
  // on the main thread only.
  Platform& loop = *platform;
  // Only a weak pointer is held, so the sink does not keep the platform alive. Event and payload
  // are copied because the views may not outlive the call. The platform is locked again inside the
  // task, since it may be gone by the time the task runs.
  EventSink emit = [weak = std::weak_ptr<Platform>(platform)](std::string_view event, std::string_view payload) {
    if (auto alive = weak.lock()) {
      alive->post([weak, event = std::string(event), payload = std::string(payload)] {
        if (auto current = weak.lock()) {
          for (Window* window : current->windows()) window->emit(event, payload);
        }
      });
    }
  };
  const config::Context context = build_configuration();
  const std::optional<TestHooks> test_hooks = test_hooks_from_environment();

  state.clips->host_overrides = test_public_hosts_from_environment();
  install_clip_probes(state.clips, make_probe_windows(), platform);

  Dispatcher dispatcher{all_commands(state), emit};
  register_external_open_commands(dispatcher.table, {launch_default_for_uri, open_file, reveal_in_file_manager});
  register_shell_commands(dispatcher.table, loop, context.permissions, context.identity.version);
  if (test_hooks) register_test_commands(dispatcher.table, *test_hooks);
  const Routes routes{context, dispatcher, config::app_origin(context)};

  // These handlers capture run's locals by reference. They rely on run's frame lasting for as long
  // as the platform may call them.
  platform->set_command_handler([&routes](const CallSite& site, std::string name, std::string args, Reply reply) {
    route_call(routes, site, std::move(name), std::move(args), std::move(reply));
  });
  platform->set_link_handler([&dispatcher](std::string url) {
    dispatcher.invoke("open_external", nlohmann::json{{"raw", url}}.dump(), [](CommandReply) {});
  });
  platform->register_scheme(std::string(context.app_scheme), [&context](std::string_view host, std::string_view path) {
    return serve_asset(context, host, path);
  });
  platform->add_user_script(std::string(bridge_script()), routes.app_origin);
  if (test_hooks) platform->add_user_script(test_hooks->script, routes.app_origin);

  const WindowSpec main{
      .label = std::string(context.window.label),
      .url = routes.app_origin + "/" + std::string(context.window.page),
      .title = std::string(context.window.title),
      .width = context.window.inner_size.width,
      .height = context.window.inner_size.height,
      .min_width = context.window.min_inner_size.width,
      .min_height = context.window.min_inner_size.height,
  };
  const PlatformInfo info{std::string(context.identity.identifier), std::string(context.identity.product_name),
                          std::string(context.identity.version)};
  // Open documents another program changes are noticed without the user typing.
  std::unique_ptr<session::DocWatcher> watcher;
  // The call blocks until the loop ends, then answers the exit code or a start-up error. A watcher
  // that fails to start is only logged. The test handler is added only when both the hooks and the
  // main window exist.
  auto exit_code = platform->run(info, {main}, [&] {
    auto status = setup(loop, context, state, emit);
    watcher = session::DocWatcher::start(state.sessions, emit);
    if (!watcher) log::warn(log::kApp, "无法监视打开的文件");
    if (Window* window = loop.window(main.label); window != nullptr && test_hooks) {
      window->add_event_handler([&test_hooks](const WindowEvent& event) { report_window_event(*test_hooks, event); });
    }
    return status;
  });
  if (!exit_code) stop("the application runtime failed to start: " + exit_code.error());
  watcher.reset();
  return *exit_code;
}

}  // namespace scrivlane::shell
