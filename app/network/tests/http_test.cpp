// The two roads of an exchange (blocking and on the client's thread) against a local server: what
// reaches the server, and how each way an exchange can end is told apart.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "app/network/http.h"
#include "app/network/http_client.h"
#include "app/network/tests/local_server.h"

namespace scrivlane::network {
namespace {

using testing::Answer;
using testing::LocalServer;
using testing::ReceivedRequest;
using testing::kAnswerTimeout;
using testing::kShortTimeout;
using namespace std::chrono_literals;


Answer route(const ReceivedRequest& request) {
  const std::string& target = request.target;
  if (target == "/ok") return {.body = "hello"};
  if (target == "/missing") return {.status = 404, .body = "not here"};
  if (target == "/slow") return {.body = "late", .delay = 10s};
  if (target == "/stall") return {.body = "half", .stall_body = true};
  if (target == "/stall-error") return {.status = 500, .body = "half", .stall_body = true};
  if (target == "/large") return {.body = std::string(kMaxBody + 1, 'x')};
  if (target == "/ftp") return {.status = 302, .headers = {"Location: ftp://127.0.0.1/x"}};
  if (target.starts_with("/hop/")) {
    const int left = std::stoi(target.substr(5));
    if (left == 0) return {.body = "arrived"};
    return {.status = 302, .headers = {"Location: /hop/" + std::to_string(left - 1)}};
  }
  return {.status = 400};
}

HttpOutcome through_client(HttpClient& client, const HttpRequest& request) {
  std::promise<HttpOutcome> answered;
  client.send(request, [&](HttpOutcome outcome) { answered.set_value(std::move(outcome)); });
  return answered.get_future().get();
}

std::string describe(const HttpOutcome& outcome) {
  if (!outcome) return message(outcome.error());
  return std::to_string(outcome->status) + " " + outcome->body;
}

TEST(Http, BothRoadsTellEveryEndingApart) {
  LocalServer server(route);
  const std::string base = server.origin();
  const testing::RefusingOrigin nobody;
  const std::string refused = nobody.origin();
  // Only the cases that end by the time-out have a short one: every other ending must come first
  // however slow the machine.
  const struct {
    const char* name;
    std::string url;
    std::chrono::milliseconds timeout;
    std::string expected;
  } cases[] = {
      {"a success is read", base + "/ok", kAnswerTimeout, "200 hello"},
      {"an error status is an answer, its body unread", base + "/missing", kAnswerTimeout, "404 "},
      {"no answer within the time-out", base + "/slow", kShortTimeout, "error sending request for url (" + base + "/slow)"},
      {"a body cut off by the time-out", base + "/stall", kShortTimeout, "request or response body error"},
      {"an error status whose body stalls is still an answer", base + "/stall-error", kAnswerTimeout, "500 "},
      {"a body over the limit", base + "/large", kAnswerTimeout, "request or response body error"},
      {"connection refused", refused + "/ok", kAnswerTimeout, "error sending request for url (" + refused + "/ok)"},
      {"ten redirects are followed", base + "/hop/10", kAnswerTimeout, "200 arrived"},
      {"the eleventh is not", base + "/hop/11", kAnswerTimeout, "error following redirect for url (" + base + "/hop/11)"},
      {"a redirect to another scheme", base + "/ftp", kAnswerTimeout, "error following redirect for url (" + base + "/ftp)"},
  };
  auto client = HttpClient::create();
  ASSERT_NE(client, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HttpRequest request{.url = c.url, .timeout = c.timeout};
    EXPECT_EQ(describe(perform(request)), c.expected);
    EXPECT_EQ(describe(through_client(*client, request)), c.expected);
  }
}

TEST(Http, SendsTheRequestAsGivenWithOnlyTheDefaultHeadersBesides) {
  LocalServer server(route);
  auto client = HttpClient::create();
  ASSERT_NE(client, nullptr);
  const HttpRequest post{.method = Method::Post, .url = server.origin() + "/ok",
                         .headers = {"Content-Type: application/json"}, .body = R"({"a":1})"};
  const HttpRequest get{.url = server.origin() + "/ok", .user_agent = "Agent/1", .fresh_connection = true};
  ASSERT_TRUE(through_client(*client, post));
  ASSERT_TRUE(perform(get));

  const auto received = server.requests();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].method, "POST");
  EXPECT_EQ(received[0].target, "/ok");
  EXPECT_EQ(received[0].body, R"({"a":1})");
  EXPECT_EQ(received[0].header("content-type"), "application/json");
  EXPECT_EQ(received[0].header("accept"), "*/*");
  EXPECT_EQ(received[0].header("user-agent"), std::nullopt);
  EXPECT_EQ(received[1].method, "GET");
  EXPECT_EQ(received[1].header("user-agent"), "Agent/1");
  EXPECT_EQ(received[1].header("accept"), "*/*");
  EXPECT_EQ(received[1].body, "");
}

TEST(Http, ManyExchangesRunAtOnceAndAClientGoingAwayAnswersTheRest) {
  LocalServer server(route);
  auto client = HttpClient::create();
  ASSERT_NE(client, nullptr);
  // Five slow exchanges in flight do not hold up a quick one behind them.
  std::vector<std::future<HttpOutcome>> slow;
  for (int i = 0; i < 5; ++i) {
    auto answered = std::make_shared<std::promise<HttpOutcome>>();
    slow.push_back(answered->get_future());
    client->send({.url = server.origin() + "/slow", .timeout = 60s},
                 [answered](HttpOutcome outcome) { answered->set_value(std::move(outcome)); });
  }
  EXPECT_EQ(describe(through_client(*client, {.url = server.origin() + "/ok"})), "200 hello");
  ASSERT_TRUE(server.wait_for_requests(6, 10s));
  client.reset();
  for (auto& answer : slow) {
    EXPECT_EQ(describe(answer.get()), "error sending request for url (" + server.origin() + "/slow)");
  }
}

// Context switches of the process's threads other than the caller's: how often they woke.
long other_threads_wake_ups() {
  long total = 0;
  const std::string own = std::to_string(gettid());
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    if (task.path().filename() == own) continue;
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.find("ctxt_switches:") != std::string::npos) total += std::stol(line.substr(line.find(':') + 1));
    }
  }
  return total;
}

TEST(Http, AnIdleClientsThreadSleepsUntilASenderWakesIt) {
  auto client = HttpClient::create();
  ASSERT_NE(client, nullptr);
  std::this_thread::sleep_for(200ms);
  const long before = other_threads_wake_ups();
  std::this_thread::sleep_for(3500ms);
  EXPECT_LE(other_threads_wake_ups() - before, 1);
  // And a request after the long sleep is taken at once.
  LocalServer server(route);
  EXPECT_EQ(describe(through_client(*client, {.url = server.origin() + "/ok", .timeout = kAnswerTimeout})), "200 hello");
}

}  // namespace
}  // namespace scrivlane::network
