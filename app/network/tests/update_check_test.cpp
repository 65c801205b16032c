// The update check against a local server that serves each kind of manifest.
#include "app/network/update_check.h"

#include <gtest/gtest.h>

#include <future>
#include <string>

#include "app/network/tests/local_server.h"
#include "base/shared.h"

namespace scrivlane::network {
namespace {

using testing::Answer;
using testing::LocalServer;
using testing::ReceivedRequest;
using testing::kAnswerTimeout;
using testing::kShortTimeout;
using namespace std::chrono_literals;


// Blocks on the promise until check_update has called back. It then folds success and failure into
// one string: the reply text, or "error: " followed by the client's error text.
std::string check(HttpClient& client, const std::optional<std::string>& url, std::chrono::milliseconds timeout) {
  std::promise<CommandReply> answered;
  check_update(&client, url, timeout, [&](CommandReply reply) { answered.set_value(std::move(reply)); });
  const CommandReply reply = answered.get_future().get();
  return reply ? *reply : "error: " + reply.error();
}

std::string with_platform(std::string_view key, std::string_view url) {
  return R"({"version":"1.0.0","url":"https://dl/default","platforms":{")" + std::string(key) + R"(":")" +
         std::string(url) + R"(","other":"https://dl/other"}})";
}

TEST(UpdateCheck, AnswersTheManifestForThisPlatformOrTheClientsErrorText) {
  Shared<std::string> served;
  LocalServer server([&](const ReceivedRequest& request) -> Answer {
    // The manifest is read at each request, so whatever a case stored in `served` before its check
    // is what gets sent, after a redirect too.
    const std::string manifest = *served.lock();
    if (request.target == "/manifest/latest.json") return {.body = manifest};
    // A relative Location back to the manifest path.
    if (request.target == "/moved/latest.json") return {.status = 301, .headers = {"Location: /manifest/latest.json"}};
    // Ten seconds is past kShortTimeout, so the client gives up before any header arrives.
    if (request.target == "/slow/latest.json") return {.body = manifest, .delay = 10s};
    // Here the header block with its 200 is complete before the body stalls. finish_transfer then
    // reports a body failure rather than a send failure, which is why the two slow cases expect
    // different error texts.
    if (request.target == "/stall/latest.json") return {.body = manifest, .stall_body = true};
    // Error statuses, with or without a body, are expected to come back as "null", not as an
    // error.
    if (request.target == "/gone/latest.json") return {.status = 404, .body = manifest};
    if (request.target == "/broken/latest.json") return {.status = 500};
    return {.status = 400};
  });
  const std::string at = server.origin() + "/manifest/latest.json";
  const std::string slow = server.origin() + "/slow/latest.json";
  const std::string stall = server.origin() + "/stall/latest.json";
  // It lives through the whole loop, so its port stays bound and refused for the "unreachable"
  // case.
  const testing::RefusingOrigin nobody;
  const std::string refused = nobody.origin() + "/latest.json";
  const std::string full = R"({"version":"0.4.0","url":"https://dl/a","notes":"修复","pubDate":"2024-05-01"})";
  // Each case holds a trace name, the manifest served, the URL checked and the exact string check
  // must return.
  const struct {
    const char* name;
    std::string manifest;
    std::string url;
    std::string expected;
  } cases[] = {
      {"a newer release, passed on as it is", full, at,
       R"({"version":"0.4.0","url":"https://dl/a","notes":"修复","pubDate":"2024-05-01"})"},
      {"the running version", R"({"version":"0.3.9"})", at,
       R"({"version":"0.3.9","url":null,"notes":null,"pubDate":null})"},
      {"an older release", R"({"version":"0.1.0","url":null,"notes":null})", at,
       R"({"version":"0.1.0","url":null,"notes":null,"pubDate":null})"},
      {"this platform's download wins", with_platform(kPlatformKey, "https://dl/mine"), at,
       R"({"version":"1.0.0","url":"https://dl/mine","notes":null,"pubDate":null})"},
      {"even when empty", with_platform(kPlatformKey, ""), at,
       R"({"version":"1.0.0","url":"","notes":null,"pubDate":null})"},
      {"only other platforms", with_platform("elsewhere", "https://dl/x"), at,
       R"({"version":"1.0.0","url":"https://dl/default","notes":null,"pubDate":null})"},
      {"unknown keys and white space after", R"({"version":"2","signature":"abc","extra":{"a":[1]}})" "\n\t ", at,
       R"({"version":"2","url":null,"notes":null,"pubDate":null})"},
      {"a redirect is followed", full, server.origin() + "/moved/latest.json",
       R"({"version":"0.4.0","url":"https://dl/a","notes":"修复","pubDate":"2024-05-01"})"},
      {"malformed: no version", R"({"url":"https://dl/a"})", at, "error: error decoding response body"},
      {"malformed: a web page", "<!doctype html><p>hi</p>", at, "error: error decoding response body"},
      {"malformed: a number for url", R"({"version":"1","url":5})", at, "error: error decoding response body"},
      {"malformed: a key twice", R"({"version":"1","version":"2"})", at, "error: error decoding response body"},
      {"malformed: a platform twice", R"({"version":"1","platforms":{"a":"x","a":"y"}})", at,
       "error: error decoding response body"},
      {"malformed: a platform that is not text", R"({"version":"1","platforms":{"a":1}})", at,
       "error: error decoding response body"},
      {"malformed: text after the object", R"({"version":"1"} {})", at, "error: error decoding response body"},
      {"not found", full, server.origin() + "/gone/latest.json", "null"},
      {"a server error", full, server.origin() + "/broken/latest.json", "null"},
      {"slow: no answer within the time-out", full, slow, "error: error sending request for url (" + slow + ")"},
      {"slow: the body stops", full, stall, "error: request or response body error"},
      {"unreachable", full, refused, "error: error sending request for url (" + refused + ")"},
  };
  auto client = HttpClient::create();
  ASSERT_NE(client, nullptr);
  for (const auto& c : cases) {
    // Names the failing case in any assertion message from this round.
    SCOPED_TRACE(c.name);
    *served.lock() = c.manifest;
    // Only the slow cases end by the time-out: every other ending must come first however slow the machine.
    EXPECT_EQ(check(*client, c.url, c.url == slow || c.url == stall ? kShortTimeout : kAnswerTimeout), c.expected);
  }

  // Every request that reached the server, including the redirected and slow ones, must have been
  // a GET with the same User-Agent and Accept. The refused case leaves no request here.
  const auto requests = server.requests();
  ASSERT_FALSE(requests.empty());
  for (const ReceivedRequest& request : requests) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.header("user-agent"), "Scrivlane-update-check");
    EXPECT_EQ(request.header("accept"), "*/*");
  }
}

TEST(UpdateCheck, OffersNothingWithoutAnEndpoint) {
  auto client = HttpClient::create();
  ASSERT_NE(client, nullptr);
  // Without a URL the answer is null, with no server at all.
  EXPECT_EQ(check(*client, std::nullopt, kUpdateTimeout), "null");
}

}  // namespace
}  // namespace scrivlane::network
