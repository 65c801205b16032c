#include "app/clip/guard_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <thread>

#include "app/clip/silent_keys.h"
#include "base/file.h"
#include "url/url.h"

namespace scrivlane::clip {

namespace {

constexpr std::size_t kMaxHead = 64 * 1024;
constexpr int kIdleSeconds = 30;
// How long making a connection to a server may take. A host that drops the packets otherwise holds the
// page's request, and one of the proxy's connections, for the kernel's two minutes; a page's parser
// waits on its scripts, so this is also how long one unreachable script can hold a clip. Two seconds
// leave a server at the far side of the world time for a lost first packet and its resend (one second).
constexpr int kConnectMillis = 2000;

void set_timeouts(int fd) {
  timeval limit{kIdleSeconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// The request head up to its blank line, and whatever came after it.
std::optional<std::pair<std::string, std::string>> read_head(int fd) {
  std::string data;
  char buffer[8192];
  while (data.size() < kMaxHead) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    data.append(buffer, static_cast<std::size_t>(got));
    if (auto end = data.find("\r\n\r\n"); end != std::string::npos) {
      return std::pair{data.substr(0, end + 2), data.substr(end + 4)};
    }
  }
  return std::nullopt;
}

enum class Connecting { Done, TimedOut, ClientGone };

// Waits for the connection being made on `fd` to be made or fail, for `millis` at most, and no longer
// than the client waits for it.
Connecting wait_connected(int fd, int client, int millis) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Connecting::TimedOut;
    pollfd fds[2] = {{fd, POLLOUT, 0}, {client, POLLRDHUP, 0}};
    const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || fds[1].revents != 0) return Connecting::ClientGone;
    if (fds[0].revents != 0) return Connecting::Done;
  }
}

socklen_t size_of(const sockaddr_storage& address) {
  return address.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
}

std::string address_key(const sockaddr_storage& address) {
  return std::string(reinterpret_cast<const char*>(&address), size_of(address));
}

// Connects to the first address that takes the connection, each given the connect limit.
UniqueFd connect_to(const std::vector<sockaddr_storage>& addresses, int client, SilentKeys& silent) {
  for (const sockaddr_storage& address : addresses) {
    if (silent.silent(address_key(address))) continue;
    UniqueFd fd(::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) continue;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), size_of(address)) != 0) {
      if (errno != EINPROGRESS) continue;
      const Connecting outcome = wait_connected(fd.get(), client, kConnectMillis);
      if (outcome == Connecting::ClientGone) return UniqueFd();
      if (outcome == Connecting::TimedOut) silent.remember(address_key(address));
      int error = 0;
      socklen_t length = sizeof error;
      if (outcome == Connecting::TimedOut || ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 ||
          error != 0) {
        continue;
      }
    }
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    set_timeouts(fd.get());
    return fd;
  }
  return UniqueFd();
}

// Copies bytes both ways until either side closes or goes quiet for the idle limit.
void splice(int a, int b) {
  pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
  char buffer[16384];
  while (::poll(fds, 2, kIdleSeconds * 1000) > 0) {
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents == 0) continue;
      const ssize_t got = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
      if (got <= 0 || !send_all(fds[1 - i].fd, {buffer, static_cast<std::size_t>(got)})) return;
    }
  }
}

void refuse(int fd, std::string_view status) {
  send_all(fd, "HTTP/1.1 " + std::string(status) + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

std::string_view header_name(std::string_view line) { return line.substr(0, line.find(':')); }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// The head sent on to the server: the target in origin form, the proxy's own headers left out and
// one exchange per connection, so a reused connection cannot carry a request to another host.
std::string origin_head(std::string_view method, const url::Url& target, std::string_view version,
                        std::string_view head) {
  std::string out = std::string(method) + " " + (target.path.empty() ? "/" : target.path) + url::search(target) + " " +
                    std::string(version) + "\r\n";
  std::size_t line_start = head.find("\r\n") + 2;
  while (line_start < head.size()) {
    const std::size_t line_end = head.find("\r\n", line_start);
    const std::string_view line = head.substr(line_start, line_end - line_start);
    const std::string_view name = header_name(line);
    if (!iequals(name, "Proxy-Connection") && !iequals(name, "Proxy-Authorization") && !iequals(name, "Connection") &&
        !iequals(name, "Keep-Alive")) {
      out.append(line).append("\r\n");
    }
    line_start = line_end + 2;
  }
  return out + "Connection: close\r\n\r\n";
}

// The scheme a redirect's Location names, in lower case; empty for a relative one.
std::string location_scheme(std::string_view head) {
  std::size_t line_start = head.find("\r\n");
  while (line_start != std::string_view::npos && line_start + 2 < head.size()) {
    line_start += 2;
    const std::size_t line_end = head.find("\r\n", line_start);
    const std::string_view line = head.substr(line_start, line_end - line_start);
    line_start = line_end;
    if (!iequals(header_name(line), "Location")) continue;
    std::string_view value = line.substr(line.find(':') + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    std::string scheme;
    for (const char c : value) {
      if (c == ':') return scheme;
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return {};
      scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return {};
  }
  return {};
}

// Passes the server's response head on to the client. A redirect to another scheme than http(s) (a
// file of this machine) is passed on as one to this machine, which the probe refuses as it refuses
// every private link: followed as it was, it ended the probe's web process. False when the client is
// gone.
bool forward_response_head(int server, int client) {
  std::string data;
  char buffer[8192];
  while (data.size() < kMaxHead && data.find("\r\n\r\n") == std::string::npos) {
    const ssize_t got = ::recv(server, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    data.append(buffer, static_cast<std::size_t>(got));
  }
  const std::size_t end = data.find("\r\n\r\n");
  const bool redirect = data.starts_with("HTTP/1.") && data.size() > 12 && data[9] == '3';
  if (end != std::string::npos && redirect) {
    const std::string scheme = location_scheme(std::string_view(data).substr(0, end + 2));
    if (!scheme.empty() && scheme != "http" && scheme != "https") {
      send_all(client, "HTTP/1.1 302 Found\r\nLocation: http://localhost/\r\nContent-Length: 0\r\n"
                       "Connection: close\r\n\r\n");
      return false;
    }
  }
  return send_all(client, data);
}

void serve(UniqueFd client, const HostOverrides& overrides, SilentKeys& silent) {
  set_timeouts(client.get());
  auto head = read_head(client.get());
  if (!head) return;
  const std::string_view request = head->first;
  const std::string_view first_line = request.substr(0, request.find("\r\n"));
  const std::size_t space1 = first_line.find(' ');
  const std::size_t space2 = first_line.rfind(' ');
  if (space1 == std::string_view::npos || space2 <= space1) return refuse(client.get(), "400 Bad Request");
  const std::string_view method = first_line.substr(0, space1);
  const std::string_view target_text = first_line.substr(space1 + 1, space2 - space1 - 1);
  const std::string_view version = first_line.substr(space2 + 1);
  const bool tunnel = method == "CONNECT";

  auto target = url::parse(tunnel ? "http://" + std::string(target_text) + "/" : std::string(target_text));
  if (!target || target->scheme != "http" || !target->host || !target->username.empty()) {
    return refuse(client.get(), "400 Bad Request");
  }
  const std::uint16_t port = target->port.value_or(80);
  auto addresses = resolve_public(target->host->text, port, overrides);
  // A host that cannot be reached gets no answer at all, so the page fails to load rather than
  // showing an empty one.
  if (!addresses) {
    if (addresses.error() == ResolveError::Refused) refuse(client.get(), "403 Forbidden");
    return;
  }
  UniqueFd server = connect_to(*addresses, client.get(), silent);
  if (!server) return;
  if (tunnel) {
    if (!send_all(client.get(), "HTTP/1.1 200 Connection Established\r\n\r\n")) return;
  } else if (!send_all(server.get(), origin_head(method, *target, version, request))) {
    return;
  }
  if (!head->second.empty() && !send_all(server.get(), head->second)) return;
  if (!tunnel && !forward_response_head(server.get(), client.get())) return;
  splice(client.get(), server.get());
}

}  // namespace

Result<std::string, std::string> start_guard_proxy(const HostOverrides& overrides, std::ptrdiff_t max_connections) {
  UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener) return Err{std::string(std::strerror(errno))};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(listener.get(), SOMAXCONN) != 0 ||
      ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return Err{std::string(std::strerror(errno))};
  }
  const std::string uri = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  auto names = std::make_shared<const HostOverrides>(overrides);
  auto slots = std::make_shared<std::counting_semaphore<>>(max_connections);
  auto silent = std::make_shared<SilentKeys>();
  std::thread([listener = std::move(listener), names, slots, silent] {
    for (;;) {
      // At the cap, connections wait in the listen queue until one being served ends.
      slots->acquire();
      UniqueFd client(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!client) {
        slots->release();
        if (errno == EINTR || errno == ECONNABORTED) continue;
        // Out of descriptors: the connection stays queued, so wait for one to free instead of spinning.
        if (errno == EMFILE || errno == ENFILE) {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          continue;
        }
        return;
      }
      std::thread([client = std::move(client), names, slots, silent]() mutable {
        serve(std::move(client), *names, *silent);
        slots->release();
      }).detach();
    }
  }).detach();
  return uri;
}

Result<std::string, std::string> guard_proxy_uri(const HostOverrides& overrides) {
  static std::mutex mutex;
  static std::optional<Result<std::string, std::string>> started;
  std::lock_guard lock(mutex);
  if (!started || !started->ok()) started = start_guard_proxy(overrides);
  return *started;
}

}  // namespace scrivlane::clip
