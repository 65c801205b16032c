#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "app/network/http.h"

namespace scrivlane::network {

// The body of every usage report; nothing else about the user or the machine is sent.
struct TelemetryEvent {
  std::string anon_id;
  std::string event;  // "launch", "heartbeat", "close", as the caller named it
  std::uint64_t ts = 0;
  std::string version;
};

// Milliseconds since the Unix epoch; 0 for a time before it.
std::uint64_t timestamp_ms(std::chrono::system_clock::time_point time);

// Compact JSON with the keys in this order: {"anonId":…,"event":…,"ts":…,"version":…}.
std::string encode_event(const TelemetryEvent& event);

// The POST of `event` to `url` as "application/json", with no User-Agent.
HttpRequest telemetry_request(const std::string& url, const TelemetryEvent& event, std::chrono::milliseconds timeout);

}  // namespace scrivlane::network
