#pragma once

#include <functional>
#include <memory>

#include "app/network/http.h"

namespace scrivlane::network {

using HttpDone = std::function<void(HttpOutcome)>;

// Runs many exchanges at once on one thread of its own, so that waiting on the network holds no
// command worker. Requests share its connections unless they ask for a fresh one.
class HttpClient {
 public:
  // Null when libcurl cannot give it a transfer set.
  static std::unique_ptr<HttpClient> create();
  // Ends the exchanges still running, each answered with a sending error, and stops the thread.
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Starts the exchange and returns at once. `done` is called exactly once, on the client's thread
  // (or on the caller's, for a request that cannot be set up).
  void send(const HttpRequest& request, HttpDone done);

 private:
  struct State;
  explicit HttpClient(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The process's client for the page's commands, made on first use and never torn down: the process
// may end with exchanges in flight. Null when it cannot be made, for the rest of the process.
HttpClient* shared_http_client();

}  // namespace scrivlane::network
