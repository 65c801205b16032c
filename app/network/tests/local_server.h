#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for the network tests: it records every request and answers
// as the test's handler says, slowly when asked. Every wait ends when the server is destroyed, so
// no test outlives its own time-outs.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace scrivlane::testing {

// For an exchange meant to end by its time-out: long enough for a loopback server's first bytes on a
// loaded machine, short enough for the slow cases.
inline constexpr std::chrono::milliseconds kShortTimeout{3000};
// For an exchange meant to be answered: a limit no loaded machine reaches, not a measure.
inline constexpr std::chrono::milliseconds kAnswerTimeout{30000};

struct ReceivedRequest {
  std::string method;
  std::string target;
  // Names in lower case, in the order sent.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  std::optional<std::string> header(std::string_view name) const;
};

struct Answer {
  int status = 200;
  std::vector<std::string> headers{};  // "Name: value"
  std::string body{};
  // Waits this long before sending anything.
  std::chrono::milliseconds delay{0};
  // Sends the header block and half the body, then nothing more.
  bool stall_body = false;
};

using Handler = std::function<Answer(const ReceivedRequest&)>;

class LocalServer {
 public:
  explicit LocalServer(Handler handler);
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  // "http://127.0.0.1:{port}"
  std::string origin() const;
  std::vector<ReceivedRequest> requests() const;
  // True once `count` requests have arrived; false when `timeout` passed first.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const;

 private:
  void accept_loop();
  void serve(int fd);
  // Sleeps for `duration` or until the server stops; false when it stopped.
  bool pause(std::chrono::milliseconds duration);

  Handler handler_;
  int listener_ = -1;
  int port_ = 0;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  std::vector<ReceivedRequest> requests_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

// An origin on 127.0.0.1 where nothing listens: connecting is refused. Its port stays bound, without
// listening, while this lives, so that no other socket (another test's server, or a client's own end
// of a connection) takes it meanwhile.
class RefusingOrigin {
 public:
  RefusingOrigin();
  ~RefusingOrigin();
  RefusingOrigin(const RefusingOrigin&) = delete;
  RefusingOrigin& operator=(const RefusingOrigin&) = delete;

  // "http://127.0.0.1:{port}"
  const std::string& origin() const { return origin_; }

 private:
  int fd_ = -1;
  std::string origin_;
};

}  // namespace scrivlane::testing
