#include "app/network/tests/local_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace scrivlane::testing {
namespace {

// How long a poll blocks before its thread looks at stopping_ again.
constexpr int kPollMs = 50;

// Binding port zero lets the kernel pick a free port, and getsockname then reads the chosen one
// back into `port`. Any failed step throws.
int bind_loopback(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot bind a loopback socket");
  }
  port = ntohs(address.sin_port);
  return fd;
}

// Taking unsigned char keeps bytes above 127 from reaching std::tolower as negative values.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::string trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return std::string(text);
}

// The request line and headers of `head` (without the blank line).
ReceivedRequest parse_head(std::string_view head) {
  ReceivedRequest request;
  // With no CRLF, line_end is npos: the whole head is the request line and the header loop never
  // runs.
  std::size_t line_end = head.find("\r\n");
  const std::string_view first = head.substr(0, line_end);
  const std::size_t space = first.find(' ');
  request.method = std::string(first.substr(0, space));
  // The target is what lies between the first and the last space. For "GET /a HTTP/1.1", space is
  // 3 and rfind gives 8, so substr(4, 2) is "/a".
  request.target = std::string(first.substr(space + 1, first.rfind(' ') - space - 1));
  // Each round steps past the previous CRLF. The last header has no CRLF after it, so npos makes
  // substr take the rest of the head.
  while (line_end != std::string_view::npos) {
    const std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    const std::string_view line = head.substr(start, line_end - start);
    const std::size_t colon = line.find(':');
    // Lines without a colon are ignored. Repeated names are all kept, in order.
    if (colon == std::string_view::npos) continue;
    request.headers.emplace_back(lower(std::string(line.substr(0, colon))), trim(line.substr(colon + 1)));
  }
  return request;
}

void send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a send to a closed peer into an error instead of SIGPIPE. An error or a
    // zero ends sending without a report.
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

}  // namespace

std::optional<std::string> ReceivedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    // Stored names are already lower case and the argument is lowered, so lookup ignores case. The
    // first match wins.
    if (key == lower(std::string(name))) return value;
  }
  return std::nullopt;
}

LocalServer::LocalServer(Handler handler) : handler_(std::move(handler)) {
  listener_ = bind_loopback(port_);
  ::listen(listener_, 16);
  acceptor_ = std::thread([this] { accept_loop(); });
}

LocalServer::~LocalServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  // The acceptor is joined first, so connections_ gets no new thread while the loop below joins
  // them. The listener closes only after nothing polls it.
  acceptor_.join();
  for (std::thread& connection : connections_) connection.join();
  ::close(listener_);
}

std::string LocalServer::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<ReceivedRequest> LocalServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool LocalServer::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

bool LocalServer::pause(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  // wait_for answers the predicate, which is true on a stop, so it is negated: true means the
  // whole duration passed.
  return !changed_.wait_for(lock, duration, [&] { return stopping_; });
}

void LocalServer::accept_loop() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    pollfd ready{listener_, POLLIN, 0};
    if (::poll(&ready, 1, kPollMs) <= 0) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    connections_.emplace_back([this, fd] {
      serve(fd);
      ::close(fd);
    });
  }
}

void LocalServer::serve(int fd) {
  std::string received;
  std::size_t head_end = std::string::npos;
  std::optional<ReceivedRequest> request;
  std::size_t body_length = 0;
  char buffer[4096];
  // The loop is done once the head is parsed and the buffer holds the head, the 4-byte blank line
  // and the body. For example, head_end 30 with Content-Length 5 needs 39 bytes. The short-circuit
  // keeps the npos head_end out of the sum until a request exists.
  while (!request || received.size() < head_end + 4 + body_length) {
    pollfd ready{fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, kPollMs);
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    if (polled <= 0) continue;
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    // If the peer closed or recv failed, the partial request is dropped unrecorded.
    if (got <= 0) return;
    received.append(buffer, static_cast<std::size_t>(got));
    if (!request && (head_end = received.find("\r\n\r\n")) != std::string::npos) {
      request = parse_head(std::string_view(received).substr(0, head_end));
      if (auto length = request->header("content-length")) body_length = std::stoul(*length);
    }
  }
  // Bytes past the declared body are discarded.
  request->body = received.substr(head_end + 4, body_length);
  // The handler runs before the request is recorded, so wait_for_requests releases a test only
  // after the handler was called.
  const Answer answer = handler_(*request);
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(*request);
  }
  changed_.notify_all();
  // A stop during the delay means nothing is sent at all.
  if (!pause(answer.delay)) return;
  std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " Test\r\nConnection: close\r\n";
  // A stalled answer promises 2n+1 bytes, always more than it sends, even for an empty body. A
  // 10-byte body is announced as 21.
  const std::size_t promised = answer.stall_body ? answer.body.size() * 2 + 1 : answer.body.size();
  head += "Content-Length: " + std::to_string(promised) + "\r\n";
  for (const std::string& header : answer.headers) head += header + "\r\n";
  send_all(fd, head + "\r\n");
  send_all(fd, answer.body);
  // Keeps the connection open with the body unfinished until the server is destroyed.
  if (answer.stall_body) pause(std::chrono::hours(1));
}

RefusingOrigin::RefusingOrigin() {
  int port = 0;
  // The socket is bound but never listened on, so connecting is refused while the port stays
  // taken.
  fd_ = bind_loopback(port);
  origin_ = "http://127.0.0.1:" + std::to_string(port);
}

RefusingOrigin::~RefusingOrigin() { ::close(fd_); }

}  // namespace scrivlane::testing
