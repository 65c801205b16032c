#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "app/command/command_table.h"
#include "app/network/http_client.h"
#include "app/network/network_state.h"

namespace scrivlane::network {

// The only usage-report failure the page hears of: the application-data folder cannot be resolved.
inline constexpr std::string_view kAnonIdUnavailable = "无法生成匿名标识";

inline constexpr std::chrono::milliseconds kReportTimeout{8000};
inline constexpr std::chrono::milliseconds kClosingReportTimeout{3000};

struct ReportArgs {
  std::string event;
  std::string version;
};

struct ConsentArgs {
  bool on = true;
};

// The page's report: refused at once (null) while the user has switched statistics off, when its name was admitted within the throttle window
// or no telemetry endpoint is configured; otherwise POSTed through `client` and answered null once
// the exchange ends, whatever its outcome. A missing client sends nothing.
void report_event(NetworkState& state, HttpClient* client, ReportArgs args, ReplyFn reply);

// The "close" report when the main window has gone: blocks the calling thread for at most the
// closing time-out (plus the id lookup), is never throttled, and ignores every failure. Nothing is
// sent while statistics are switched off.
void send_closing_report(NetworkState& state, std::string_view version);

// The page tells its statistics switch: at start and at every flip. Off stops every report at once.
void set_report_consent(NetworkState& state, ConsentArgs args);

}  // namespace scrivlane::network

template <>
struct scrivlane::json::Record<scrivlane::network::ReportArgs> {
  static constexpr std::string_view name = "struct ReportArgs";
  static constexpr auto fields = std::tuple{json::field("event", &network::ReportArgs::event),
                                            json::field("version", &network::ReportArgs::version)};
};

template <>
struct scrivlane::json::Record<scrivlane::network::ConsentArgs> {
  static constexpr std::string_view name = "struct ConsentArgs";
  static constexpr auto fields = std::tuple{json::field("on", &network::ConsentArgs::on)};
};
