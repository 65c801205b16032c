#include "app/command/dispatcher.h"
#include "app/command/runtime.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace scrivlane {
namespace {

struct FlagArgs {
  std::string path;
  bool enabled = false;
};
struct NameArgs {
  std::optional<std::string> name;
};
struct IndexArgs {
  std::uint64_t index = 0;
};

}  // namespace

template <>
struct json::Record<FlagArgs> {
  static constexpr std::string_view name = "struct FlagArgs";
  static constexpr auto fields = std::tuple{json::field("path", &FlagArgs::path), json::field("enabled", &FlagArgs::enabled)};
};
template <>
struct json::Record<NameArgs> {
  static constexpr std::string_view name = "struct NameArgs";
  static constexpr auto fields = std::tuple{json::field("name", &NameArgs::name)};
};
template <>
struct json::Record<IndexArgs> {
  static constexpr std::string_view name = "struct IndexArgs";
  static constexpr auto fields = std::tuple{json::field("index", &IndexArgs::index)};
};

namespace {

std::string failure_text(std::string_view what) {
  return "background failed: " + std::string(what);
}

// A dispatcher with one command of each kind, all echoing what they decoded.
struct TestDispatcher {
  std::mutex mutex;
  std::vector<std::uint64_t> order;
  Dispatcher dispatcher;

  TestDispatcher() {
    CommandTable& table = dispatcher.table;
    const auto flag = [](const CommandContext&, FlagArgs a) -> CommandReply {
      return json_reply({{"path", a.path}, {"enabled", a.enabled}});
    };
    table.add<FlagArgs>("flag_inline", RunOn::Inline, flag);
    table.add<FlagArgs>("flag_task", RunOn::Task, flag);
    table.add<FlagArgs>("flag_blocking", RunOn::Blocking, flag);
    table.add<NameArgs>("name_opt", RunOn::Inline, [](const CommandContext&, NameArgs a) -> CommandReply {
      return a.name ? json_reply(*a.name) : null_reply();
    });
    table.add<NoArgs>("fail", RunOn::Inline, [](const CommandContext&, NoArgs) -> CommandReply {
      return Err{std::string("body error")};
    });
    table.add<NoArgs>(
        "throws", RunOn::Blocking,
        [](const CommandContext&, NoArgs) -> CommandReply { throw std::runtime_error("boom"); }, failure_text);
    table.add<IndexArgs>("doc_step", RunOn::Documents, [this](const CommandContext&, IndexArgs a) -> CommandReply {
      // Uneven work, so that any reordering between pool threads would show.
      if (a.index % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
      const std::lock_guard lock(mutex);
      order.push_back(a.index);
      return null_reply();
    });
  }

  CommandReply call(std::string_view name, std::string_view args) {
    std::promise<CommandReply> promise;
    auto future = promise.get_future();
    dispatcher.invoke(name, args, [&](CommandReply r) { promise.set_value(std::move(r)); });
    return future.get();
  }
};

TEST(Dispatcher, RunsEachKindOfCommandAndAnswersOnce) {
  TestDispatcher t;
  for (const char* name : {"flag_inline", "flag_task", "flag_blocking"}) {
    auto reply = t.call(name, R"({"path":"/a","enabled":true,"other":[1]})");
    ASSERT_TRUE(reply) << name << ": " << reply.error();
    EXPECT_EQ(*reply, R"({"path":"/a","enabled":true})") << name;
  }
  EXPECT_EQ(t.call("name_opt", "{}").value(), "null");
  EXPECT_EQ(t.call("name_opt", R"({"name":null})").value(), "null");
  EXPECT_EQ(t.call("name_opt", R"({"name":"n"})").value(), R"("n")");
  EXPECT_EQ(t.call("fail", "{}").error(), "body error");
  EXPECT_EQ(t.call("throws", "{}").error(), "background failed: boom");
}

TEST(Dispatcher, RejectsArgumentsInRowOrderWithTheInvalidArgsText) {
  TestDispatcher t;
  const struct {
    std::string args;
    std::string_view error;
  } cases[] = {
      {"{}", "invalid args `path` for command `flag_task`: command flag_task missing required key path"},
      {R"({"enabled":"yes"})", "invalid args `path` for command `flag_task`: command flag_task missing required key path"},
      {R"({"path":"/a","enabled":"yes"})",
       "invalid args `enabled` for command `flag_task`: invalid type: string \"yes\", expected a boolean"},
      {R"({"path":null,"enabled":true})",
       "invalid args `path` for command `flag_task`: invalid type: null, expected a string"},
      {"[]", "invalid args `path` for command `flag_task`: command flag_task missing required key path"},
      {"{", "invalid args for command `flag_task`: EOF while parsing a value at line 1 column 1"},
      {R"({"path":"/a","enabled":true,"path":"/b"})",
       "invalid args `path` for command `flag_task`: duplicate field `path`"},
      {R"({"path":"/a","enabled":true,"enabled":"yes"})",
       "invalid args `enabled` for command `flag_task`: duplicate field `enabled`"},
      // The window's requests come this way: a request nested without end is refused, not recursed into.
      {R"({"path":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}",
       "invalid args for command `flag_task`: recursion limit exceeded at line 1 column 136"},
  };
  for (const auto& c : cases) EXPECT_EQ(t.call("flag_task", c.args).error(), c.error) << c.args.substr(0, 80);
  // Commands whose arguments are all optional still want an object.
  EXPECT_EQ(t.call("name_opt", "[1]").error(), "invalid args for command `name_opt`: not a JSON object");
  EXPECT_EQ(t.call("name_opt", "null").value(), "null");
}

// A body that answers later gets the reply function; the caller's window comes with the context, and
// a body that throws after answering is not answered twice.
TEST(Dispatcher, DeferredBodiesAnswerOnceWithTheCallersWindow) {
  Dispatcher dispatcher;
  std::vector<ReplyFn> pending;
  dispatcher.table.add<NoArgs>("later", RunOn::Inline, [&](const CommandContext& context, NoArgs, ReplyFn reply) {
    pending.push_back([reply, window = context.window](CommandReply) { reply(json_reply(window)); });
  });
  dispatcher.table.add<NoArgs>("answer_then_throw", RunOn::Inline, [](const CommandContext&, NoArgs, ReplyFn reply) {
    reply(null_reply());
    throw std::runtime_error("after the answer");
  });

  std::vector<std::string> answers;
  const auto record = [&](CommandReply reply) { answers.push_back(reply ? *reply : "error " + reply.error()); };
  dispatcher.invoke("later", "{}", record, "main");
  EXPECT_TRUE(answers.empty());
  ASSERT_EQ(pending.size(), 1u);
  pending.front()(null_reply());
  dispatcher.invoke("answer_then_throw", "{}", record);
  EXPECT_EQ(answers, (std::vector<std::string>{R"("main")", "null"}));
}

TEST(Dispatcher, UnknownNamesAreNotHandled) {
  TestDispatcher t;
  bool replied = false;
  EXPECT_FALSE(t.dispatcher.invoke_handler("Flag_inline", json::Value::object(), [&](CommandReply) { replied = true; }));
  EXPECT_FALSE(replied);
  EXPECT_EQ(t.call("Flag_inline", "{}").error(), "Command Flag_inline not found");
  EXPECT_EQ(t.call("flag_inlin", "{}").error(), "Command flag_inlin not found");
}

TEST(Dispatcher, DocumentCommandsRunInArrivalOrder) {
  TestDispatcher t;
  constexpr std::uint64_t count = 300;
  std::vector<std::future<CommandReply>> replies;
  for (std::uint64_t i = 0; i < count; ++i) {
    auto promise = std::make_shared<std::promise<CommandReply>>();
    replies.push_back(promise->get_future());
    t.dispatcher.invoke("doc_step", R"({"index":)" + std::to_string(i) + "}",
                        [promise](CommandReply r) { promise->set_value(std::move(r)); });
  }
  for (auto& r : replies) EXPECT_TRUE(r.get());
  std::vector<std::uint64_t> expected(count);
  for (std::uint64_t i = 0; i < count; ++i) expected[i] = i;
  EXPECT_EQ(t.order, expected);
}

// A call that never returns (here: opening a pipe nobody writes to) holds its caller for the
// deadline only; the work goes on alone, and a call that finishes in time answers as usual. Calls
// left behind, more of them than the blocking pool has threads, do not hold up the pool's work.
TEST(Runtime, WorkPastItsDeadlineIsLeftBehind) {
  const testing::TempDir dir(testing::home());
  const std::string fifo = (dir.path / "pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::size_t left_behind = 2 * worker_count() + 9;  // more than the blocking pool's threads
  auto opened = std::make_shared<std::atomic<std::size_t>>(0);
  for (std::size_t i = 0; i < left_behind; ++i) {
    const auto stuck = run_with_deadline<int>(std::chrono::milliseconds(20), [fifo, opened] {
      const int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);  // blocks until a writer comes
      ::close(fd);
      ++*opened;
      return 1;
    });
    EXPECT_EQ(stuck, std::nullopt);
  }
  EXPECT_EQ(run_with_deadline<int>(std::chrono::seconds(60), [] { return 7; }), 7);
  std::promise<void> ran;
  asio::post(runtime().documents, [&ran] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the pool was held";
  // Lets the abandoned work finish.
  const int writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  while (*opened < left_behind) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ::close(writer);
}

// Work that beats its heartbeat runs as long as it needs, however much longer than the stall;
// work that stops beating (here: opening a pipe nobody writes to) is given up one stall later.
// The beats come fifty times a stall: a loaded machine may hold the work back for several of them
// without it going quiet for a whole stall.
TEST(Runtime, WorkIsGivenUpOnlyWhenItStopsShowingLife) {
  using namespace std::chrono_literals;
  using Clock = std::chrono::steady_clock;
  constexpr auto beating_stall = 1000ms;
  const auto began = Clock::now();
  const auto slow = run_while_alive<int>(beating_stall, [began, beating_stall](Heartbeat& heartbeat) {
    int steps = 0;
    for (; Clock::now() - began < 2 * beating_stall; ++steps) {
      std::this_thread::sleep_for(20ms);
      heartbeat.beat();
    }
    return steps;
  });
  ASSERT_TRUE(slow.has_value()) << "given up while it was beating";
  EXPECT_GT(*slow, 0);
  EXPECT_GE(Clock::now() - began, 2 * beating_stall);

  const testing::TempDir dir(testing::home());
  const std::string fifo = (dir.path / "pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto opened = std::make_shared<std::promise<void>>();
  constexpr auto silent_stall = 200ms;
  const auto started = Clock::now();
  const auto stuck = run_while_alive<int>(silent_stall, [fifo, opened](Heartbeat& heartbeat) {
    heartbeat.beat();
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);  // blocks until a writer comes
    ::close(fd);
    opened->set_value();
    return 1;
  });
  EXPECT_EQ(stuck, std::nullopt);
  const auto waited = Clock::now() - started;
  EXPECT_GE(waited, silent_stall);
  EXPECT_LT(waited, 30s);
  const int writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  opened->get_future().wait();
  ::close(writer);
}

}  // namespace
// The pool has a thread per core the process may run on: on a machine shared by pinning processes to
// cores, more threads than that only take turns.
TEST(Runtime, TheWorkerPoolFitsTheCoresTheProcessMayRunOn) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof(allowed), &allowed), 0);
  std::vector<int> cores;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) cores.push_back(cpu);
  }
  for (const std::size_t count : {std::size_t{1}, std::size_t{3}}) {
    if (count > cores.size()) continue;
    cpu_set_t some;
    CPU_ZERO(&some);
    for (std::size_t i = 0; i < count; ++i) CPU_SET(cores[i], &some);
    ASSERT_EQ(sched_setaffinity(0, sizeof(some), &some), 0);
    const std::size_t workers = worker_count();
    ASSERT_EQ(sched_setaffinity(0, sizeof(allowed), &allowed), 0);
    EXPECT_EQ(workers, std::max<std::size_t>(count, 2)) << count << " cores";
  }
  EXPECT_EQ(worker_count(), std::max<std::size_t>(cores.size(), 2));
}

}  // namespace scrivlane
