#include "app/network/telemetry_event.h"

#include "base/json_writer.h"

namespace scrivlane::network {

std::uint64_t timestamp_ms(std::chrono::system_clock::time_point time) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

std::string encode_event(const TelemetryEvent& event) {
  std::string out;
  json::Writer(out)
      .begin_object()
      .key("anonId").string(event.anon_id)
      .key("event").string(event.event)
      .key("ts").number(event.ts)
      .key("version").string(event.version)
      .end_object();
  return out;
}

HttpRequest telemetry_request(const std::string& url, const TelemetryEvent& event, std::chrono::milliseconds timeout) {
  return HttpRequest{
      .method = Method::Post,
      .url = url,
      .headers = {"Content-Type: application/json"},
      .body = encode_event(event),
      .timeout = timeout,
  };
}

}  // namespace scrivlane::network
