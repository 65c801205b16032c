#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/command/command_table.h"
#include "app/network/http_client.h"

namespace scrivlane::network {

// The manifest `latest.json` that the maker publishes for the newest release.
struct RemoteRelease {
  std::string version;
  std::optional<std::string> url;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::optional<std::map<std::string, std::string>> platforms;
};

// The key of this build's download in the manifest's `platforms`.
#ifdef __APPLE__
inline constexpr std::string_view kPlatformKey = "macos";
#else
inline constexpr std::string_view kPlatformKey = "linux";
#endif

inline constexpr std::string_view kUpdateUserAgent = "Scrivlane-update-check";
inline constexpr std::chrono::milliseconds kUpdateTimeout{8000};
inline constexpr std::string_view kUndecodableManifest = "error decoding response body";

// The whole text as a manifest: strict (a repeated key, a missing `version` or a mistyped value
// refuses it), unknown keys ignored, only white space after the object.
Result<RemoteRelease, std::string> decode_release(std::string_view text);

// When `platforms` holds `key`, its value replaces `url` (even an empty one).
void pick_platform_url(RemoteRelease& release, std::string_view key);

// The command's answer: {"version","url","notes","pubDate"}, absent values as null.
std::string update_info_json(const RemoteRelease& release);

// GETs the manifest at `url` on `client` and answers the release for this platform; null for an
// answer outside 2xx or when no update endpoint is configured; the client's error text otherwise.
// Each check opens a connection of its own: nothing is kept between checks.
void check_update(HttpClient* client, const std::optional<std::string>& url, std::chrono::milliseconds timeout,
                  ReplyFn reply);

}  // namespace scrivlane::network

template <>
struct scrivlane::json::Record<scrivlane::network::RemoteRelease> {
  using R = network::RemoteRelease;
  static constexpr std::string_view name = "struct RemoteRelease";
  static constexpr auto fields = std::tuple{json::field("version", &R::version), json::field("url", &R::url),
                                            json::field("notes", &R::notes), json::field("pubDate", &R::pub_date),
                                            json::field("platforms", &R::platforms)};
};
