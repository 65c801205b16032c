// Usage reports against a local server: what one carries, the throttle, and the closing report.
#include "app/network/usage_report.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <regex>

#include "app/command/dispatcher.h"
#include "app/network/network_commands.h"
#include "app/network/telemetry_event.h"
#include "app/network/tests/local_server.h"
#include "base/folders.h"
#include "tests/support/env_var.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace scrivlane::network {
namespace {

using testing::Answer;
using testing::LocalServer;
using testing::ReceivedRequest;
using namespace std::chrono_literals;

// Each test gets a fresh temporary directory as XDG_DATA_HOME. Declaration order makes the
// directory exist before the variable points at it, and the client, declared last, is destroyed
// first.
struct UsageReport : ::testing::Test {
  testing::TempDir data;
  testing::EnvVar data_home{"XDG_DATA_HOME", data.path.string()};
  std::unique_ptr<HttpClient> client = HttpClient::create();

  // No origin leaves telemetry unset, which is the state the tests treat as nothing configured.
  std::shared_ptr<NetworkState> state_for(std::optional<std::string> origin) {
    Endpoints endpoints;
    if (origin) endpoints.telemetry = endpoint_url(*origin, kTelemetryPath);
    return std::make_shared<NetworkState>(std::move(endpoints));
  }

  // Blocks until report_event calls back. The version defaults to "1.2.3".
  CommandReply report(NetworkState& state, std::string event, std::string version = "1.2.3") {
    std::promise<CommandReply> answered;
    report_event(state, client.get(), {std::move(event), std::move(version)},
                 [&](CommandReply reply) { answered.set_value(std::move(reply)); });
    return answered.get_future().get();
  }

  std::string stored_id() const { return testing::read_file(*app_data_dir() / kAnonIdFile); }
};

// Returns the event value of each recorded body, in arrival order. Bodies without one are skipped.
std::vector<std::string> events(const LocalServer& server) {
  std::vector<std::string> out;
  for (const ReceivedRequest& request : server.requests()) {
    std::smatch match;
    if (std::regex_search(request.body, match, std::regex(R"("event":"([^"]*)\")"))) out.push_back(match[1]);
  }
  return out;
}

TEST_F(UsageReport, AReportPostsTheIdTheEventTheTimeAndTheVersionOnly) {
  LocalServer server([](const ReceivedRequest&) -> Answer { return {.status = 204}; });
  auto state = state_for(server.origin());
  // The two timestamps taken around the call bound the reported ts below.
  const auto before = timestamp_ms(std::chrono::system_clock::now());
  const CommandReply reply = report(*state, "launch", "0.3.9");
  const auto after = timestamp_ms(std::chrono::system_clock::now());
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, "null");

  const auto received = server.requests();
  ASSERT_EQ(received.size(), 1u);
  const ReceivedRequest& request = received[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/api/telemetry");
  EXPECT_EQ(request.header("content-type"), "application/json");
  EXPECT_EQ(request.header("accept"), "*/*");
  // Unlike the update check, a report sends no User-Agent header.
  EXPECT_EQ(request.header("user-agent"), std::nullopt);
  std::smatch body;
  // A full match pins the key order and allows no other field: a 64-digit lower-case hex id, the
  // event, a decimal ts and the version.
  ASSERT_TRUE(std::regex_match(request.body, body,
                               std::regex(R"re(\{"anonId":"([0-9a-f]{64})","event":"launch","ts":(\d+),"version":"0\.3\.9"\})re")))
      << request.body;
  // The id sent is the one stored on disk.
  EXPECT_EQ(body[1], stored_id());
  const auto ts = std::stoull(body[2]);
  EXPECT_GE(ts, before);
  EXPECT_LE(ts, after);
}

TEST_F(UsageReport, EachEventNameIsSentAtMostOncePerMinute) {
  const auto t0 = std::chrono::steady_clock::now();
  ThrottleTable table;
  // The steps run in order on one table. A heartbeat admitted at 0 is refused at 30 s and at
  // 59.999 s, then admitted at 60 s, since 60 − 0 is not under the window. Launch has its own
  // slot, so it is admitted at 30 s and refused at 89.999 s. The refusal at 90 s did not move the
  // heartbeat's instant, or the one at 120 s would be refused too.
  const struct {
    const char* event;
    std::chrono::milliseconds at;
    bool admitted;
  } steps[] = {
      {"heartbeat", 0ms, true},       {"heartbeat", 30s, false},      {"launch", 30s, true},
      {"heartbeat", 59'999ms, false}, {"heartbeat", 60s, true},       {"heartbeat", 90s, false},
      {"heartbeat", 119'999ms, false}, {"heartbeat", 120s, true},     {"launch", 89'999ms, false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(step.event) + " at " + std::to_string(step.at.count()) + " ms");
    EXPECT_EQ(report_admits(table, step.event, t0 + step.at), step.admitted);
  }

  // Through the command: the refused report sends nothing and still answers null.
  LocalServer server([](const ReceivedRequest&) { return Answer{}; });
  auto state = state_for(server.origin());
  // The second heartbeat falls within the window of the first, so only two posts arrive.
  for (const char* event : {"heartbeat", "heartbeat", "launch"}) {
    const CommandReply reply = report(*state, event);
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, "null");
  }
  EXPECT_EQ(events(server), (std::vector<std::string>{"heartbeat", "launch"}));
}

TEST_F(UsageReport, WithoutAnEndpointNothingIsSentAndNoIdIsMade) {
  auto state = state_for(std::nullopt);
  const CommandReply reply = report(*state, "launch");
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, "null");
  send_closing_report(*state, "0.3.9");
  // With nothing configured no anonymous id file is made, not even by the closing report.
  EXPECT_FALSE(std::filesystem::exists(*app_data_dir() / kAnonIdFile));
}

TEST_F(UsageReport, FailuresAreIgnored) {
  const testing::RefusingOrigin nobody;
  auto refused = state_for(nobody.origin());
  // A refused connection, here and for the closing report, and a 500 below all still answer null.
  for (const char* event : {"launch", "close"}) {
    const CommandReply reply = report(*refused, event);
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, "null");
  }
  send_closing_report(*refused, "0.3.9");
  LocalServer failing([](const ReceivedRequest&) -> Answer { return {.status = 500, .body = "down"}; });
  const CommandReply reply = report(*state_for(failing.origin()), "launch");
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, "null");
}

TEST_F(UsageReport, TheClosingReportIsNeverThrottledAndGivesUpOnASlowServer) {
  // The page's "close" is answered at once, the closing report's never.
  std::atomic<int> answered{0};
  // Only the first request, the page's "close", is answered at once. Every later one waits 30 s,
  // and destroying the server cuts that wait short.
  LocalServer server([&](const ReceivedRequest&) -> Answer { return {.delay = answered++ == 0 ? 0s : 30s}; });
  auto state = state_for(server.origin());
  ASSERT_TRUE(report(*state, "close"));
  const auto started = std::chrono::steady_clock::now();
  send_closing_report(*state, "0.3.9");
  const auto waited = std::chrono::steady_clock::now() - started;
  // The closing report returns after its own time-out, at most 100 ms early and under 2 s late.
  EXPECT_GE(waited, kClosingReportTimeout - 100ms);
  EXPECT_LT(waited, kClosingReportTimeout + 2s);

  // There are two "close" events: the closing report was sent although a "close" was admitted just
  // before. It shows up because the server records a request before its delay.
  EXPECT_EQ(events(server), (std::vector<std::string>{"close", "close"}));
  const auto last = server.requests().back();
  EXPECT_NE(last.body.find("\"anonId\":\"" + stored_id() + "\""), std::string::npos) << last.body;
  EXPECT_NE(last.body.find("\"version\":\"0.3.9\""), std::string::npos) << last.body;
}

TEST_F(UsageReport, WithStatisticsSwitchedOffNothingIsSentNotEvenTheClosingReport) {
  LocalServer server([](const ReceivedRequest&) { return Answer{}; });
  auto state = state_for(server.origin());
  Dispatcher dispatcher;
  register_network_commands(dispatcher.table, state);
  const auto consent = [&](std::string_view args) {
    std::promise<CommandReply> answered;
    dispatcher.invoke("report_consent", args, [&](CommandReply reply) { answered.set_value(std::move(reply)); });
    const CommandReply reply = answered.get_future().get();
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, "null");
  };
  consent(R"({"on":false})");
  const CommandReply refused = report(*state, "launch");
  ASSERT_TRUE(refused);
  EXPECT_EQ(*refused, "null");
  send_closing_report(*state, "0.3.9");
  // With consent off, neither the page's report nor the closing report reaches the server, and no
  // id file is made.
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(std::filesystem::exists(*app_data_dir() / kAnonIdFile));

  // Switched on again: both roads send, and the refused report took no place in the throttle.
  consent(R"({"on":true})");
  // This launch is admitted although one was refused while consent was off, so that refusal left
  // no throttle entry.
  ASSERT_TRUE(report(*state, "launch"));
  send_closing_report(*state, "0.3.9");
  EXPECT_EQ(events(server), (std::vector<std::string>{"launch", "close"}));
}

TEST_F(UsageReport, TheCommandsDecodeTheirArgumentsAndAnswerNullWhenNothingIsConfigured) {
  Dispatcher dispatcher;
  register_network_commands(dispatcher.table, state_for(std::nullopt));
  const auto invoke = [&](std::string_view name, std::string_view args) {
    std::promise<CommandReply> answered;
    dispatcher.invoke(name, args, [&](CommandReply reply) { answered.set_value(std::move(reply)); });
    const CommandReply reply = answered.get_future().get();
    return reply ? *reply : "error: " + reply.error();
  };
  EXPECT_EQ(invoke("report_event", R"({"event":"launch","version":"1"})"), "null");
  // A missing version fails decoding, and the dispatcher's error text names both the key and the
  // command.
  EXPECT_EQ(invoke("report_event", R"({"event":"launch"})"),
            "error: invalid args `version` for command `report_event`: command report_event missing required key version");
  // check_update with no endpoint configured answers null.
  EXPECT_EQ(invoke("check_update", "{}"), "null");
}

}  // namespace
}  // namespace scrivlane::network
