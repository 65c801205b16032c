#pragma once

// One HTTP exchange on libcurl with the system's TLS (certificates verified, host names checked).
// Only http and https are spoken; a redirect is followed at most 10 times and never from https down
// to plain http. Nothing is logged: bodies carry the user's anonymous id.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace scrivlane::network {

enum class Method { Get, Post };

struct HttpRequest {
  Method method = Method::Get;
  std::string url{};
  // Sent besides the client's defaults (an Accept of "*/*"), as "Name: value".
  std::vector<std::string> headers{};
  // No User-Agent header at all when none.
  std::optional<std::string> user_agent{};
  std::string body{};
  // For connecting, sending and reading the whole response body together.
  std::chrono::milliseconds timeout{8000};
  // Opens a connection of its own and keeps none for later requests.
  bool fresh_connection = false;
};

// The answer to a request. The body is read only for a status from 200 to 299.
struct HttpResponse {
  long status = 0;
  std::string body;
};

enum class HttpErrorKind {
  Builder,   // no transfer could be set up
  Send,      // no response arrived: connecting, sending or the time-out before the answer
  Redirect,  // a redirect could not be followed (too many, or to a scheme not allowed)
  Body,      // the response's body could not be read whole (time-out, broken connection, too large)
};

struct HttpError {
  HttpErrorKind kind = HttpErrorKind::Send;
  std::string url;  // the requested address
};

// "builder error", "error sending request for url (…)", "error following redirect for url (…)",
// "request or response body error".
std::string message(const HttpError& error);

using HttpOutcome = Result<HttpResponse, HttpError>;

// A 2xx body larger than this is refused as a body error; the manifest is a few hundred bytes.
inline constexpr std::size_t kMaxBody = 1 << 20;

// Sends the request and blocks the calling thread until the exchange ends or the time-out passes.
HttpOutcome perform(const HttpRequest& request);

}  // namespace scrivlane::network
