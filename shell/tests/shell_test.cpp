/*
 * Tests the shell's pieces in isolation. Recording fakes stand in for the platform, the window and
 * the launchers, so commands can be driven through a real Dispatcher. What reached the fakes is
 * then compared with tables of cases. context() builds the generated configuration once and shares
 * it across tests.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "app/command/dispatcher.h"
#include "base/log.h"
#include "config/context.h"
#include "shell/asset_server.h"
#include "shell/big_stack_thread.h"
#include "shell/event_queue.h"
#include "shell/external_open.h"
#include "shell/gtk/accelerator.h"
#include "shell/gtk/compositing.h"
#include "shell/gtk/gtk_clipboard.h"
#include "shell/key_presses.h"
#include "shell/menu.h"
#include "shell/origin.h"
#include "shell/reply.h"
#include "shell/shell_commands.h"
#include "shell/window_events.h"
#include "tests/support/temp_dir.h"

using namespace scrivlane;
using namespace scrivlane::shell;

namespace {

struct Answer {
  bool ok = false;
  std::string text;
  // Counts how many times the reply fired, so a second answer would show as 2.
  int count = 0;
};

// A reply that records what it was answered with.
Reply recording_reply(std::shared_ptr<Answer> answer, std::string command = "test") {
  return Reply(std::move(command), [answer](bool ok, std::string text) {
    answer->ok = ok;
    answer->text = std::move(text);
    ++answer->count;
  });
}

const config::Context& context() {
  // The function-local static builds the configuration on first use only. Later tests reuse the
  // same object.
  static const config::Context built = std::move(config::build_context().value());
  return built;
}

}  // namespace

TEST(Reply, AnswersOnceAndRejectsWhenDroppedUnanswered) {
  auto answered = std::make_shared<Answer>();
  {
    Reply reply = recording_reply(answered);
    // The copy shares the original's answer state. Once the copy has answered from another thread,
    // the original's later err is ignored.
    Reply copy = reply;
    std::thread([copy] { copy.ok("42"); }).join();
    reply.err("late");
  }
  EXPECT_TRUE(answered->ok);
  EXPECT_EQ(answered->text, "42");
  EXPECT_EQ(answered->count, 1);

  auto dropped = std::make_shared<Answer>();
  { Reply reply = recording_reply(dropped, "doc_open"); }
  EXPECT_FALSE(dropped->ok);
  EXPECT_EQ(dropped->text, "Command doc_open ended without a reply");
  EXPECT_EQ(dropped->count, 1);
}

TEST(Origin, IsSchemeAndAuthorityOnly) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"scrivlane://app/index.html", "scrivlane://app"},
      {"SCRIVLANE://App/x?y#z", "scrivlane://app"},
      {"scrivlane://app", "scrivlane://app"},
      {"scrivlane://app?q", "scrivlane://app"},
      {"https://user:pw@example.com:8080/p", "https://example.com:8080"},
      {"scrivlane://app@evil.example/", "scrivlane://evil.example"},
      {"about:blank", ""},
      {"data:text/html,<b>x</b>", ""},
      {"file:///etc/passwd", ""},
      {"://app/", ""},
      {"", ""},
  };
  for (const auto& [url, origin] : cases) EXPECT_EQ(origin_of(url), origin) << url;
}

TEST(AssetServer, ServesPagesWithThePolicyAndOtherFilesPlain) {
  // "/" is served as /index.html and carries its page policy as the single header. Scripts come
  // back plain with no headers.
  const SchemeResponse page = serve_asset(context(), "app", "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.content_type, "text/html; charset=utf-8");
  EXPECT_EQ(page.body, config::asset_bytes(context().assets, "/index.html")->value());
  ASSERT_EQ(page.headers.size(), 1u);
  EXPECT_EQ(page.headers[0].first, "Content-Security-Policy");
  EXPECT_EQ(page.headers[0].second, config::page_policy(context(), "/index.html"));
  for (const auto& [path, asset] : context().assets.entries) {
    if (!path.ends_with(".js")) continue;
    const SchemeResponse script = serve_asset(context(), "app", path);
    EXPECT_EQ(script.content_type, "text/javascript; charset=utf-8");
    EXPECT_TRUE(script.headers.empty());
    EXPECT_EQ(script.body.size(), asset.size);
  }
  EXPECT_EQ(serve_asset(context(), "app", "/nothing-here.js").status, 404);
  // A host other than "app" gets 404 even for a path that exists.
  EXPECT_EQ(serve_asset(context(), "other", "/index.html").status, 404);
}

namespace {

// Launchers that record what reached them and answer with `failure` when it is set.
struct RecordingLaunchers {
  // Guards calls because the URI launch is waited on through a future, which lets it run off the
  // test's thread.
  std::mutex mutex;
  std::vector<std::string> calls;
  // Set by the URI launcher on each call. Setting a std::promise twice throws, so each case builds
  // a fresh recorder.
  std::promise<void> opened_uri;
  std::optional<std::string> failure;

  Launchers launchers() {
    const auto record = [this](std::string call) -> Status<std::string> {
      std::lock_guard lock(mutex);
      calls.push_back(std::move(call));
      if (failure) return Err{*failure};
      return Unit{};
    };
    // The three launchers come in the order uri, file, reveal, the same order run passes the real
    // ones.
    return {[this, record](std::string_view uri) {
              auto status = record("uri " + std::string(uri));
              opened_uri.set_value();
              return status;
            },
            [record](const std::filesystem::path& path) { return record("file " + path.string()); },
            [record](const std::filesystem::path& path) { return record("reveal " + path.string()); }};
  }
};

// Uses a fresh Dispatcher with only the external-open commands. The reply is captured by
// reference, so it is set only if the command answered before invoke returned.
std::optional<CommandReply> invoke(const Launchers& launchers, std::string_view name, const nlohmann::json& args) {
  Dispatcher dispatcher;
  register_external_open_commands(dispatcher.table, launchers);
  std::optional<CommandReply> reply;
  dispatcher.invoke(name, args.dump(), [&](CommandReply r) { reply = std::move(r); });
  return reply;
}

}  // namespace

TEST(ExternalOpen, OnlyWebLinksReachTheBrowserInTheirNormalisedForm) {
  struct Case {
    std::string raw;
    std::optional<std::string> error;     // the reply's error text
    std::optional<std::string> launched;  // what the launcher got
  };
  // The first case shows the normalisation: scheme and host are lowercased and the space becomes
  // %20. Any refused link leaves the launcher untouched.
  const Case cases[] = {
      {"HTTPS://Example.COM/a b", std::nullopt, "uri https://example.com/a%20b"},
      {"http://example.com/?q=1#x", std::nullopt, "uri http://example.com/?q=1#x"},
      {"mailto:someone@example.com", "仅允许打开 http/https 链接", std::nullopt},
      {"file:///etc/passwd", "仅允许打开 http/https 链接", std::nullopt},
      {"javascript:alert(1)", "仅允许打开 http/https 链接", std::nullopt},
      {"-a http://example.com", "relative URL without a base", std::nullopt},
      {"example.com", "relative URL without a base", std::nullopt},
      {"http://", "empty host", std::nullopt},
  };
  for (const Case& c : cases) {
    RecordingLaunchers recorded;
    const auto reply = invoke(recorded.launchers(), "open_external", {{"raw", c.raw}});
    ASSERT_TRUE(reply) << c.raw;
    if (c.error) {
      ASSERT_FALSE(reply->ok()) << c.raw;
      EXPECT_EQ(reply->error(), *c.error) << c.raw;
      EXPECT_TRUE(recorded.calls.empty()) << c.raw;
      continue;
    }
    ASSERT_TRUE(reply->ok()) << c.raw << ": " << reply->error();
    // The page is answered with null before the launch is confirmed. The future is then awaited,
    // for at most 10 s, before the call is checked under the lock.
    EXPECT_EQ(reply->value(), "null");
    ASSERT_EQ(recorded.opened_uri.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    std::lock_guard lock(recorded.mutex);
    EXPECT_EQ(recorded.calls, std::vector<std::string>{*c.launched});
  }
}

TEST(ExternalOpen, AttachmentsAndRevealsStayInsideTheWorkspace) {
  namespace fs = std::filesystem;
  // With no workspace.json the root is the documents folder's "scrivlane".
  const fs::path root = fs::path(std::getenv("XDG_DOCUMENTS_DIR")) / "scrivlane";
  const fs::path outside = fs::path(std::getenv("HOME")) / "outside";
  for (const fs::path& folder : {root / "docs", root / "notes", outside}) fs::create_directories(folder);
  for (const fs::path& file : {root / "docs/Report.PDF", root / "notes/a.md", outside / "x.pdf"}) {
    std::ofstream(file) << "x";
  }
  // The link lies inside the workspace but points outside it. Its case expects a refusal, so the
  // link's target is what the check judges.
  fs::create_symlink(outside / "x.pdf", root / "docs/link.pdf");
  const std::string missing_error = std::make_error_code(std::errc::no_such_file_or_directory).message();

  struct Case {
    std::string command;
    fs::path path;
    std::optional<std::string> failure;  // the launcher's answer
    std::string reply;                   // "null" or the error text
    std::vector<std::string> calls;
  };
  // notes/a.md is refused as an attachment but may be revealed. A missing path answers with the
  // system's no-such-file message. A failing launcher still records its call, but the page gets
  // the error.
  const std::vector<Case> cases = {
      {"attachment_open", root / "docs/Report.PDF", {}, "null", {"file " + (root / "docs/Report.PDF").string()}},
      {"attachment_open", root / "notes/a.md", {}, "打开附件失败: 非附件文件: " + (root / "notes/a.md").string(), {}},
      {"attachment_open", outside / "x.pdf", {}, "打开附件失败: 越权路径: " + (outside / "x.pdf").string(), {}},
      {"attachment_open", root / "docs/link.pdf", {}, "打开附件失败: 越权路径: " + (root / "docs/link.pdf").string(), {}},
      {"attachment_open", root / "docs/gone.pdf", {},
       "打开附件失败: " + (root / "docs/gone.pdf").string() + ": " + missing_error, {}},
      {"attachment_open", root / "docs/Report.PDF", "no viewer",
       "打开附件失败: " + (root / "docs/Report.PDF").string() + ": no viewer", {"file " + (root / "docs/Report.PDF").string()}},
      {"workspace_reveal", root, {}, "null", {"reveal " + root.string()}},
      {"workspace_reveal", root / "notes/a.md", {}, "null", {"reveal " + (root / "notes/a.md").string()}},
      {"workspace_reveal", root / "deleted", {}, "在文件管理器中显示失败: " + (root / "deleted").string() + ": " + missing_error, {}},
      {"workspace_reveal", outside, {}, "在文件管理器中显示失败: 越权路径: " + outside.string(), {}},
      {"workspace_reveal", root, "no file manager", "在文件管理器中显示失败: " + root.string() + ": no file manager",
       {"reveal " + root.string()}},
  };
  for (const Case& c : cases) {
    RecordingLaunchers recorded;
    recorded.failure = c.failure;
    const auto reply = invoke(recorded.launchers(), c.command, {{"path", c.path.string()}});
    ASSERT_TRUE(reply) << c.command << " " << c.path;
    EXPECT_EQ(reply->ok() ? reply->value() : reply->error(), c.reply) << c.command << " " << c.path;
    // Calls are compared right after invoke, with no wait or lock. These two commands launch
    // before they answer.
    EXPECT_EQ(recorded.calls, c.calls) << c.command << " " << c.path;
  }
}

TEST(ExternalOpen, AFailedLaunchIsLoggedWithTheRawLink) {
  scrivlane::testing::TempDir dir;
  const auto path = dir.path / "log";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_TRUE(log::install(std::make_unique<log::Logger>(log::Filter{}, false, UniqueFd(fd))).ok());

  RecordingLaunchers recorded;
  recorded.failure = "no browser";
  invoke(recorded.launchers(), "open_external", {{"raw", "https://example.com/x"}});
  recorded.opened_uri.get_future().wait();
  std::string text;
  // The warning may be written after the launcher returns, so the log file is re-read every 10 ms,
  // for up to about 2 s, until the launcher's text shows up.
  for (int i = 0; i < 200 && text.find("no browser") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(path);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  EXPECT_NE(text.find("WARN  scrivlane_app_lib] 打开外链失败 https://example.com/x: no browser"), std::string::npos)
      << text;
}

namespace {

// Records what the shell's own commands ask of the platform and window.
struct RecordingWindow final : Window {
  std::string name = "main";
  std::vector<std::string> calls;
  const std::string& label() const override { return name; }
  // Event name and payload are joined without a separator. "theme" calls record the Theme value as
  // an integer.
  void emit(std::string_view event, std::string payload) override { calls.push_back(std::string(event) + payload); }
  void request_close() override { calls.push_back("close"); }
  void destroy() override { calls.push_back("destroy"); }
  void set_theme(Theme theme) override { calls.push_back("theme " + std::to_string(static_cast<int>(theme))); }
  void add_event_handler(WindowEventHandler) override {}
};

struct RecordingPlatform final : Platform {
  RecordingWindow main_window;
  std::optional<DialogRequest> dialog;
  std::vector<std::string> chosen;
  std::optional<int> exit_code;
  void register_scheme(std::string, SchemeHandler) override {}
  void set_command_handler(CommandHandler) override {}
  void set_link_handler(std::function<void(std::string)>) override {}
  void add_user_script(std::string, std::string) override {}
  void set_menu(Menu, std::function<void(std::string_view)>) override {}
  Window* window(std::string_view label) override { return label == main_window.name ? &main_window : nullptr; }
  std::vector<Window*> windows() override { return {}; }
  // Keeps the request for inspection and answers at once with chosen. An empty chosen therefore
  // stands for a cancelled dialog.
  void show_dialog(Window*, DialogRequest request, DialogDone done) override {
    dialog = request;
    done(chosen);
  }
  CaretBlink caret_blink() override { return {true, 1000, 8000}; }
  void set_caret_blinks(bool blinks) override { main_window.calls.push_back(blinks ? "caret blinks" : "caret still"); }
  void read_clipboard_html(std::function<void(std::optional<std::string>)> done) override {
    // The first chosen entry stands for the clipboard's HTML; an empty list means the clipboard
    // has none.
    done(chosen.empty() ? std::nullopt : std::optional(chosen.front()));
  }
  void read_clipboard_image(std::function<void(std::optional<ClipboardImage>)> done) override { done(std::nullopt); }
  // Runs the task at once on the calling thread, so anything posted finishes before the command
  // returns.
  void post(std::function<void()> task) override { task(); }
  Result<int, std::string> run(const PlatformInfo&, std::vector<WindowSpec>, std::function<Status<std::string>()>) override {
    return 0;
  }
  void exit(int code) override { exit_code = code; }
};

// Calls one of the shell's commands as the main window's page does; false when it is not served.
bool call_shell_command(RecordingPlatform& platform, std::string_view name, std::string_view args,
                        const std::shared_ptr<Answer>& answer) {
  Dispatcher dispatcher;
  register_shell_commands(dispatcher.table, platform, context().permissions, "0.3.9");
  // find on the table tells whether the shell registered the name at all. An unknown command is
  // reported as not served rather than invoked.
  if (dispatcher.table.find(name) == nullptr) return false;
  dispatcher.invoke(
      name, args,
      [answer](CommandReply reply) {
        answer->ok = reply.ok();
        answer->text = reply.ok() ? *reply : reply.error();
        ++answer->count;
      },
      "main");
  return true;
}

}  // namespace

TEST(ShellCommands, DecodeTheirArgumentsAndAnswerAsThePageExpects) {
  struct Case {
    std::string name;
    std::string args;
    std::vector<std::string> chosen;
    bool ok;
    std::string text;
    std::vector<std::string> window_calls;
  };
  // A single chosen path comes back as a JSON string, several paths with multiple as an array, and
  // no choice as null. "dark" and null reach the window as the Theme values 2 and 0.
  const Case cases[] = {
      {"window_close", "{}", {}, true, "null", {"close"}},
      {"window_destroy", "{}", {}, true, "null", {"destroy"}},
      {"window_set_appearance", R"({"scheme":"dark"})", {}, true, "null", {"theme 2"}},
      {"window_set_appearance", R"({"scheme":null})", {}, true, "null", {"theme 0"}},
      {"window_set_appearance", R"({"scheme":"blue"})", {}, false, "unknown scheme blue", {}},
      {"dialog_open", R"({"directory":true})", {"/home/u/notes"}, true, R"("/home/u/notes")", {}},
      {"dialog_open", R"({"multiple":true})", {"/a.md", "/b.md"}, true, R"(["/a.md","/b.md"])", {}},
      {"dialog_open", "{}", {}, true, "null", {}},
      {"dialog_save", R"({"defaultPath":"/tmp/x.html"})", {"/tmp/y.html"}, true, R"("/tmp/y.html")", {}},
      {"dialog_message", R"({"message":"hi"})", {}, true, "null", {}},
      {"dialog_message", "{}", {}, false,
       "invalid args `message` for command `dialog_message`: command dialog_message missing required key message", {}},
      {"dialog_open", R"({"directory":"yes"})", {}, false, "invalid args `directory` for command `dialog_open`: ", {}},
      {"dialog_open", R"({"filters":[{"name":"Markdown"}]})", {}, false,
       "invalid args `filters` for command `dialog_open`: ", {}},
      {"dialog_open", "[1]", {}, false, "invalid args for command `dialog_open`: not a JSON object", {}},
      {"dialog_ask", "{}", {}, false, "not served", {}},
      {"app_version", "{}", {}, true, R"("0.3.9")", {}},
      {"window_caret_blink", "{}", {}, true, R"({"blink":true,"periodMs":1000,"timeoutMs":8000})", {}},
      {"window_set_caret_blink", R"({"blink":false})", {}, true, "null", {"caret still"}},
      {"window_set_caret_blink", R"({"blink":true})", {}, true, "null", {"caret blinks"}},
      {"clipboard_read_html", "{}", {"<p>a \"b\"</p>"}, true, R"("<p>a \"b\"</p>")", {}},
      {"clipboard_read_html", "{}", {}, true, "null", {}},
  };
  for (const Case& c : cases) {
    RecordingPlatform platform;
    platform.chosen = c.chosen;
    const RecordingWindow& window = platform.main_window;
    auto answer = std::make_shared<Answer>();
    const bool served = call_shell_command(platform, c.name, c.args, answer);
    if (c.text == "not served") {
      EXPECT_FALSE(served) << c.name;
      continue;
    }
    EXPECT_TRUE(served) << c.name;
    EXPECT_EQ(answer->ok, c.ok) << c.name << c.args << ": " << answer->text;
    // starts_with is used because some error texts end with decoder detail that the cases leave
    // open, shown by the empty tail after "dialog_open: ".
    EXPECT_TRUE(answer->text.starts_with(c.text)) << c.name << c.args << ": " << answer->text;
    EXPECT_EQ(window.calls, c.window_calls) << c.name << c.args;
  }

  RecordingPlatform platform;
  // Checks that the title and each filter's extension list reach the platform's dialog request
  // unchanged.
  call_shell_command(platform, "dialog_open",
                     R"({"title":"打开","filters":[{"name":"Markdown","extensions":["md","markdown","txt"]}]})",
                     std::make_shared<Answer>());
  ASSERT_TRUE(platform.dialog);
  EXPECT_EQ(platform.dialog->title, "打开");
  ASSERT_EQ(platform.dialog->filters.size(), 1u);
  EXPECT_EQ(platform.dialog->filters[0].extensions, (std::vector<std::string>{"md", "markdown", "txt"}));
}

TEST(WindowEvents, OnlyTheWindowGoingAwayQuitsAndTheClosingReportGoesFirst) {
  RecordingPlatform platform;
  std::vector<std::string> reports;
  const auto report = [&] { reports.push_back(platform.exit_code ? "after exit" : "before exit"); };
  for (const WindowEvent& event : {WindowEvent{WindowEvent::CloseRequested{}}, WindowEvent{WindowEvent::PageReady{}},
                                   WindowEvent{WindowEvent::FilesDropped{{"/tmp/a.md"}}}}) {
    // Close requests, page readiness and dropped files neither report nor quit.
    on_window_event(platform, event, report);
  }
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(platform.exit_code, std::nullopt);
  // Only Destroyed quits, with exit code 0. The report sees no exit code yet, so it ran before
  // platform.exit.
  on_window_event(platform, WindowEvent{WindowEvent::Destroyed{}}, report);
  EXPECT_EQ(reports, (std::vector<std::string>{"before exit"}));
  EXPECT_EQ(platform.exit_code, 0);
}

TEST(Menu, OwnItemIdsAreUniqueAndTheOnesThePageActsOn) {
  std::set<std::string_view> ids;
  std::size_t own = 0;
  for (const Submenu& submenu : build_menu()) {
    for (const MenuItem& item : submenu.items) {
      if (item.kind != MenuItem::Kind::Own) continue;
      ++own;
      ids.insert(item.id);
      EXPECT_FALSE(item.label.empty()) << item.id;
    }
  }
  // Equal sizes mean no Own id was repeated, because the set would have merged duplicates.
  EXPECT_EQ(ids.size(), own);
  EXPECT_EQ(ids, (std::set<std::string_view>{"quit", "new", "open", "save", "export", "close-tab", "undo", "redo", "search",
                                              "cycle-view", "zen", "theme", "focus"}));
}

TEST(ClipboardHtml, ComesOutAsUtf8WhateverTheProgramOffered) {
  using namespace std::string_literals;
  const std::pair<std::string, std::string> cases[] = {
      {"<b>café</b>", "<b>café</b>"},
      {"\xFF\xFE<\0b\0>\0\xE9\0"s, "<b>é"},  // UTF-16 behind its byte-order mark
      {"a\xFF" "b", "a\uFFFD" "b"},           // broken bytes become replacement characters
      {"", ""},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(gtk::clipboard_html_text(bytes), text) << bytes;
}

TEST(Accelerators, BecomeGtkSyntaxWithControlForTheCommandKey) {
  // CmdOrCtrl becomes <Control>, letter keys are lowercased, and the backslash is spelled out. In
  // "CmdOrCtrl++" the second '+' is the key itself.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"CmdOrCtrl+Q", "<Control>q"},
      {"CmdOrCtrl+Shift+Z", "<Control><Shift>z"},
      {"CmdOrCtrl+Shift+F", "<Control><Shift>f"},
      {"CmdOrCtrl+\\", "<Control>backslash"},
      {"Alt+F4", "<Alt>F4"},
      {"CmdOrCtrl++", "<Control>+"},
  };
  for (const auto& [neutral, gtk] : cases) EXPECT_EQ(gtk::gtk_accelerator(neutral), gtk) << neutral;
}

TEST(Compositing, OnlyARenderNodeThatOpensCountsAsAGpu) {
  const struct {
    const char* name;
    std::vector<std::string> nodes;
    bool gpu;
  } cases[] = {
      {"no device folder", {}, false},
      {"a display card without a render node", {"card0"}, false},
      {"a render node", {"card0", "renderD128"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scrivlane::testing::TempDir dri;
    for (const std::string& node : c.nodes) std::ofstream(dri.path / node) << "";
    // When no nodes are listed, a path that does not exist stands in for the missing device
    // folder.
    EXPECT_EQ(gtk::gpu_render_node_usable(c.nodes.empty() ? dri.path / "absent" : dri.path), c.gpu);
  }
}

TEST(BigStackThread, RunsTheTaskWithTheRequestedStack) {
  std::size_t stack = 0;
  ASSERT_TRUE(run_on_thread_with_stack(8 * 1024 * 1024, [&] {
    pthread_attr_t attributes;
    // Reads back the running thread's own stack size. The size may be rounded up, hence the
    // at-least check.
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
  }));
  EXPECT_GE(stack, 8u * 1024 * 1024);
}

TEST(EventQueue, EveryEventReachesAReadyPageOnceInOrderAcrossReloads) {
  // The fixed seed keeps every trial's sequence of pushes, takes, reloads and ready signals the
  // same from run to run.
  std::mt19937 random(7);
  for (int trial = 0; trial < 200; ++trial) {
    EventQueue queue;
    std::vector<EventQueue::Event> sent;  // in flight to the current page
    std::vector<std::string> seen;        // what pages took, in order
    int emitted = 0;
    bool ready = false;
    const auto send = [&] {
      for (auto& event : queue.take_sendable()) sent.push_back(event);
    };
    for (int step = 0; step < 60; ++step) {
      switch (random() % 5) {
        case 0:
          queue.push("e", std::to_string(emitted++));
          send();
          break;
        case 1:  // the page takes the oldest event sent to it
          if (!sent.empty()) {
            seen.push_back(sent.front().payload);
            queue.confirmed(sent.front().seq, true);
            sent.erase(sent.begin());
          }
          break;
        // Confirming with false puts the lost events back, so they are sent again once the next
        // page is ready.
        case 2:  // a reload: events sent to the old page and not yet taken are lost with it
          queue.page_replaced();
          for (const auto& event : sent) queue.confirmed(event.seq, false);
          sent.clear();
          ready = false;
          break;
        default:
          // page_ready is signalled only once per page; a new page needs a reload first.
          if (!ready) {
            ready = true;
            queue.page_ready();
            send();
          }
      }
    }
    // A final ready page drains whatever is still queued. Every emitted payload must then have
    // been taken exactly once, in emission order.
    queue.page_ready();
    send();
    for (const auto& event : sent) {
      seen.push_back(event.payload);
      queue.confirmed(event.seq, true);
    }
    std::vector<std::string> expected;
    for (int i = 0; i < emitted; ++i) expected.push_back(std::to_string(i));
    ASSERT_EQ(seen, expected) << "trial " << trial;
    EXPECT_TRUE(queue.take_sendable().empty());
  }
}

TEST(EventQueue, AnEventThePageKeepsFailingIsDroppedAfterASecondTry) {
  EventQueue queue;
  queue.page_ready();
  queue.push("e", "broken");
  // Two failed confirmations of the same event leave nothing sendable, so the event is not tried a
  // third time.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto sent = queue.take_sendable();
    ASSERT_EQ(sent.size(), 1u) << attempt;
    queue.confirmed(sent[0].seq, false);
  }
  EXPECT_TRUE(queue.take_sendable().empty());
}

// How many presses reached the web view, each once, and the wall-clock time of the latest, as the page's
// keydown stamps it: the window system's time read against its monotonic clock.
TEST(KeyPresses, CountAndLatestPressOnTheWallClock) {
  constexpr std::int64_t kWallUs = 1'800'000'000'000'000;  // 2027, in microseconds
  struct Delivery {
    std::uint32_t time;
    std::uintptr_t event;
    std::int64_t monotonic_us;
  };
  struct Case {
    const char* name;
    std::vector<Delivery> deliveries;
    bool restart_after_first;
    std::uint64_t count;
    double latest_ms;  // relative to kWallUs / 1000
  };
  // First case: the press carries 1000 ms while the monotonic clock reads 1,040,000 µs, so it
  // lands 40 ms before now. Across the wrap, the clock reads 2^32 ms plus 10 ms and the later
  // press is 2^32 − 16 ms, so it is 26 ms old. A press handed back with the same event value is
  // not counted twice.
  const Case cases[] = {
      {"a press 40 ms ago", {{1'000, 1, 1'040'000}}, false, 1, -40},
      {"a press handed back later is not counted again", {{900, 1, 1'000'000}, {1'000, 2, 1'000'000}, {900, 1, 1'100'000}},
       false, 2, 0},
      {"the latest press handed back is not counted again", {{1'000, 1, 1'000'000}, {1'000, 1, 1'200'000}}, false, 1, 0},
      {"two presses of one millisecond", {{1'000, 1, 1'000'000}, {1'000, 2, 1'000'000}}, false, 2, 0},
      {"a modifier handed back after its key of the same millisecond",
       {{1'000, 1, 1'000'000}, {1'000, 2, 1'000'000}, {1'000, 1, 1'000'000}}, false, 2, 0},
      {"the later of two presses", {{900, 1, 1'000'000}, {1'000, 2, 1'000'000}}, false, 2, 0},
      {"across the wrap of the 32-bit clock",
       {{0xFFFF'FFE0u, 1, (std::int64_t{1} << 32) * 1000 + 10'000}, {0xFFFF'FFF0u, 2, (std::int64_t{1} << 32) * 1000 + 10'000}},
       false, 2, -26},
      {"without a time the press is now", {{1'000, 1, 5'000'000}, {0, 2, 5'000'000}}, false, 2, 0},
      {"a time ahead of the clock is now", {{2'000, 1, 1'000'000}}, false, 1, 0},
      {"a new page forgets the old page's presses", {{1'000, 1, 1'000'000}, {0, 0, 0}, {900, 1, 1'000'000}}, true, 1, -100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyPresses presses;
    for (std::size_t i = 0; i < c.deliveries.size(); ++i) {
      // The second delivery of a restarting case only marks the page change; its fields are never
      // delivered.
      if (i == 1 && c.restart_after_first) {
        presses.restart();
        continue;
      }
      presses.delivered(c.deliveries[i].time, c.deliveries[i].event, c.deliveries[i].monotonic_us, kWallUs);
    }
    EXPECT_EQ(presses.count(), c.count);
    // latest_wall_ms is compared with the wall clock in milliseconds plus the case's offset, so
    // −40 means 40 ms before now.
    EXPECT_DOUBLE_EQ(presses.latest_wall_ms(), static_cast<double>(kWallUs) / 1000 + c.latest_ms);
  }
}
