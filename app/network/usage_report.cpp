/*
 * Sends usage events to the telemetry endpoint. report_event sends asynchronously for the page,
 * and send_closing_report blocks in perform at shutdown. Both are gated by `reports_allowed`,
 * which set_report_consent sets. Each event carries the stored anonymous id, its name, a
 * wall-clock timestamp in milliseconds and the version.
 */
#include "app/network/usage_report.h"

#include "app/network/telemetry_event.h"

namespace scrivlane::network {
namespace {

TelemetryEvent event_now(std::string anon_id, std::string event, std::string version) {
  return {std::move(anon_id), std::move(event), timestamp_ms(std::chrono::system_clock::now()), std::move(version)};
}

}  // namespace

void report_event(NetworkState& state, HttpClient* client, ReportArgs args, ReplyFn reply) {
  // The short-circuit means report_admits is only consulted while reports are allowed. Its
  // throttle runs on the steady clock, while the event's timestamp uses the system clock.
  if (!state.reports_allowed || !report_admits(state.throttle, args.event, std::chrono::steady_clock::now()) ||
      !state.endpoints.telemetry) {
    return reply(null_reply());
  }
  // The id is loaded before the client check, so an unresolvable folder is still reported when
  // there is no client.
  auto id = load_anon_id(state.anon_id);
  if (!id) return reply(Err{std::string(kAnonIdUnavailable)});
  if (client == nullptr) return reply(null_reply());
  const TelemetryEvent event = event_now(std::move(*id), std::move(args.event), std::move(args.version));
  // The outcome is dropped: the page hears null whether the POST succeeded or failed.
  client->send(telemetry_request(*state.endpoints.telemetry, event, kReportTimeout),
               [reply = std::move(reply)](HttpOutcome) { reply(null_reply()); });
}

void send_closing_report(NetworkState& state, std::string_view version) {
  if (!state.reports_allowed || !state.endpoints.telemetry) return;
  auto id = load_anon_id(state.anon_id);
  if (!id) return;
  const TelemetryEvent event = event_now(std::move(*id), "close", std::string(version));
  // The result of perform is discarded.
  perform(telemetry_request(*state.endpoints.telemetry, event, kClosingReportTimeout));
}

void set_report_consent(NetworkState& state, ConsentArgs args) { state.reports_allowed = args.on; }

}  // namespace scrivlane::network
