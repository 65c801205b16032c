#include "app/clip/clip_commands.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <vector>

#include "app/clip/clip_state.h"
#include "app/command/dispatcher.h"

namespace scrivlane::clip {
namespace {

// A launcher that only records the windows asked for and closed.
struct Probes {
  std::mutex mutex;
  std::vector<ProbeRequest> opened;
  std::vector<std::string> closed;
  // When set, open fails with this text instead of recording the request.
  std::optional<std::string> open_error;
};

struct Fixture {
  std::shared_ptr<ClipState> state = std::make_shared<ClipState>();
  std::shared_ptr<Probes> probes = std::make_shared<Probes>();
  Dispatcher dispatcher;

  // The 20 s default lets tests that answer by hand finish before the timeout. The timeout test
  // passes 100 ms.
  explicit Fixture(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    state->time_limit = limit;
    // Each lambda captures the shared_ptr by value, so Probes stays alive for as long as the
    // launcher holds the lambda.
    state->launcher.open = [probes = probes](const ProbeRequest& request) -> Status<std::string> {
      std::lock_guard lock(probes->mutex);
      if (probes->open_error) return Err{*probes->open_error};
      probes->opened.push_back(request);
      return Unit{};
    };
    state->launcher.close = [probes = probes](const std::string& label) {
      std::lock_guard lock(probes->mutex);
      probes->closed.push_back(label);
    };
    register_clip_commands(dispatcher.table, state);
  }

  // The reply comes through a callback. The shared promise turns it into a future the test can
  // wait on or poll, and the callback's copy keeps it alive. The url is pasted into the JSON
  // unescaped, so test urls must not contain quotes or backslashes.
  std::future<CommandReply> probe(std::string_view url) {
    auto promise = std::make_shared<std::promise<CommandReply>>();
    auto answer = promise->get_future();
    dispatcher.invoke("link_clip_probe", R"({"url":")" + std::string(url) + R"("})",
                      [promise](CommandReply reply) { promise->set_value(std::move(reply)); });
    return answer;
  }

  // at() turns a missing request into a test failure by exception instead of a read past the end.
  ProbeRequest opened(std::size_t index) {
    std::lock_guard lock(probes->mutex);
    return probes->opened.at(index);
  }
};

constexpr std::string_view kResultUrlSafe = "eyJ0aXRsZSI6IuaWh-eroCJ9";  // {"title":"文章"}

TEST(LinkClipProbe, ResultFromItsOwnWindowAnswersAndClosesIt) {
  Fixture fixture;
  auto answer = fixture.probe("https://example.com/post");
  const ProbeRequest request = fixture.opened(0);
  EXPECT_EQ(request.url, "https://example.com/post");
  EXPECT_EQ(request.label, "clip-probe-" + request.key);
  const std::string uri = "clip://localhost/" + request.key + "?" + std::string(kResultUrlSafe);

  // Another window that learned the key cannot answer for this probe.
  handle_clip_scheme(*fixture.state, uri, "main");
  // After 50 ms the reply is still pending, so the answer from a foreign label was ignored.
  EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);

  handle_clip_scheme(*fixture.state, uri, request.label);
  const CommandReply reply = answer.get();
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(reply.value(), R"("{\"title\":\"文章\"}")");
  EXPECT_EQ(fixture.probes->closed, std::vector<std::string>{request.label});
  // Answering removes the entry, so nothing stays pending.
  EXPECT_TRUE(fixture.state->pending.lock()->empty());
}

TEST(LinkClipProbe, KeysAreRandomAndResultsGoToTheirOwnCommand) {
  Fixture fixture;
  auto first = fixture.probe("https://example.com/1");
  auto second = fixture.probe("https://example.com/2");
  const ProbeRequest a = fixture.opened(0);
  const ProbeRequest b = fixture.opened(1);
  EXPECT_NE(a.key, b.key);
  EXPECT_EQ(a.key.size(), 33u);
  EXPECT_EQ(a.key[0], 'c');
  // Answering b before a shows that results are routed by key, not by the order the probes were
  // opened.
  handle_clip_scheme(*fixture.state, "clip://localhost/" + b.key + "?Mg", b.label);  // "2"
  handle_clip_scheme(*fixture.state, "clip://localhost/" + a.key + "?MQ", a.label);  // "1"
  EXPECT_EQ(first.get().value(), R"("1")");
  EXPECT_EQ(second.get().value(), R"("2")");
}

TEST(LinkClipProbe, ErrorsOfItsSteps) {
  struct Case {
    const char* name;
    const char* url;
    std::optional<std::string> open_error;
    std::string expected;
  };
  const Case cases[] = {
      {"not a link", "example.com", {}, "链接不合法: relative URL without a base"},
      {"ftp", "ftp://example.com/", {}, "仅支持 http/https 公开链接"},
      {"metadata service", "http://169.254.169.254/", {}, "私有/内网地址被拒绝"},
      {"window not built", "https://example.com/", "no display", "创建渲染窗口失败: no display"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture fixture;
    // Only the last case makes the launcher fail. In the others, open_error stays empty.
    fixture.probes->open_error = c.open_error;
    const CommandReply reply = fixture.probe(c.url).get();
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), c.expected);
    // Whichever step fails, no entry is left pending.
    EXPECT_TRUE(fixture.state->pending.lock()->empty());
  }
}

TEST(LinkClipProbe, TimesOutClosesTheWindowAndDropsALateResult) {
  Fixture fixture(std::chrono::milliseconds(100));
  auto answer = fixture.probe("https://example.com/slow");
  // No result is ever delivered, so get() blocks until the 100 ms limit produces the timeout
  // reply.
  const CommandReply reply = answer.get();
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "抽取超时：页面可能需登录或反爬拦截");
  const ProbeRequest request = fixture.opened(0);
  EXPECT_EQ(fixture.probes->closed, std::vector<std::string>{request.label});
  // Too late: nothing waits for it any more, and nothing breaks.
  handle_clip_scheme(*fixture.state, "clip://localhost/" + request.key + "?MQ", request.label);
  EXPECT_TRUE(fixture.state->pending.lock()->empty());
}

}  // namespace
}  // namespace scrivlane::clip
