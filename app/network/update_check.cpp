/*
 * Fetches the release manifest over HTTP and turns it into the command's JSON answer. check_update
 * checks its inputs, then sends one GET on a fresh connection. Its callback maps a transport
 * failure to the client's error text, a non-2xx status to null and a body that does not decode to
 * a fixed error text. Otherwise it picks this platform's download URL and writes the answer.
 */
#include "app/network/update_check.h"

#include "base/json_writer.h"

namespace scrivlane::network {
namespace {

// The key is always written, so an absent value still appears, as JSON null.
void optional_string(json::Writer& writer, std::string_view key, const std::optional<std::string>& value) {
  writer.key(key);
  if (value) writer.string(*value);
  else writer.null();
}

}  // namespace

Result<RemoteRelease, std::string> decode_release(std::string_view text) {
  return json::decode_text<RemoteRelease>(text);
}

void pick_platform_url(RemoteRelease& release, std::string_view key) {
  // A manifest without `platforms` keeps its top-level `url` untouched.
  if (!release.platforms) return;
  const auto found = release.platforms->find(std::string(key));
  if (found != release.platforms->end()) release.url = found->second;
}

std::string update_info_json(const RemoteRelease& release) {
  std::string out;
  json::Writer writer(out);
  writer.begin_object().key("version").string(release.version);
  optional_string(writer, "url", release.url);
  optional_string(writer, "notes", release.notes);
  optional_string(writer, "pubDate", release.pub_date);
  writer.end_object();
  return out;
}

void check_update(HttpClient* client, const std::optional<std::string>& url, std::chrono::milliseconds timeout,
                  ReplyFn reply) {
  if (!url) return reply(null_reply());
  // A missing client is reported as a builder error carrying the URL, not as null.
  if (client == nullptr) return reply(Err{message(HttpError{HttpErrorKind::Builder, *url})});
  const HttpRequest request{
      .url = *url,
      .user_agent = std::string(kUpdateUserAgent),
      .timeout = timeout,
      .fresh_connection = true,
  };
  // `reply` is moved into the callback, and each path through it calls `reply` once.
  client->send(request, [reply = std::move(reply)](HttpOutcome outcome) {
    if (!outcome) return reply(Err{message(outcome.error())});
    // A 304 or 404, for example, answers null rather than an error.
    if (outcome->status < 200 || outcome->status > 299) return reply(null_reply());
    auto release = decode_release(outcome->body);
    if (!release) return reply(Err{std::string(kUndecodableManifest)});
    pick_platform_url(*release, kPlatformKey);
    reply(update_info_json(*release));
  });
}

}  // namespace scrivlane::network
