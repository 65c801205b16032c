#include "app/clip/guard_proxy.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "app/network/tests/local_server.h"
#include "base/file.h"

namespace scrivlane::clip {
namespace {

using testing::Answer;
using testing::LocalServer;
using testing::ReceivedRequest;

std::uint16_t port_of(const std::string& origin) {
  return static_cast<std::uint16_t>(std::stoi(origin.substr(origin.rfind(':') + 1)));
}

// Sends `request` to the proxy and reads until it closes (or `until` shows up, for a tunnel).
std::string through_proxy(std::uint16_t proxy_port, const std::string& request, std::string_view until = {}) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(proxy_port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval limit{5, 0};
  setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return "connect failed";
  ::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL);
  std::string out;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = ::recv(fd.get(), buffer, sizeof buffer, 0)) > 0) {
    out.append(buffer, static_cast<std::size_t>(got));
    if (!until.empty() && out.find(until) != std::string::npos) break;
  }
  return out;
}

// How many requests the fixture server is answering at once, and the most it ever was.
struct InFlight {
  std::atomic<int> now{0};
  std::atomic<int> most{0};
};

struct Fixture {
  InFlight in_flight;
  LocalServer page{[this](const ReceivedRequest& request) {
    if (request.target == "/to-loopback") return Answer{302, {"Location: http://127.0.0.1/"}};
    if (request.target == "/to-file") return Answer{302, {"Location:  FILE:///etc/passwd"}};
    if (request.target == "/slow") {
      const int now = ++in_flight.now;
      int most = in_flight.most;
      while (now > most && !in_flight.most.compare_exchange_weak(most, now)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      --in_flight.now;
    }
    return Answer{200, {"Content-Type: text/html"}, "<title>fixture</title><p>" + request.target + "</p>"};
  }};
  std::uint16_t page_port = port_of(page.origin());
  std::uint16_t proxy_port;

  explicit Fixture(const HostOverrides& overrides, std::ptrdiff_t max_connections = kMaxProxyConnections) {
    auto uri = start_guard_proxy(overrides, max_connections);
    EXPECT_TRUE(uri.ok());
    proxy_port = port_of(uri.value());
  }

  std::string get(const std::string& authority, const std::string& path = "/a") {
    return through_proxy(proxy_port, "GET http://" + authority + path + " HTTP/1.1\r\nHost: " + authority +
                                         "\r\nProxy-Connection: keep-alive\r\n\r\n");
  }
  std::string connect(const std::string& authority) {
    return through_proxy(proxy_port, "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n",
                         "\r\n\r\n");
  }
};

TEST(GuardProxy, RefusesEveryWayOfReachingThisMachine) {
  Fixture fixture(HostOverrides{{"article.test", "127.0.0.1"}});
  const std::string port = ":" + std::to_string(fixture.page_port);
  for (const std::string host :
       {"127.0.0.1", "127.1", "2130706433", "0x7f000001", "0177.0.0.1", "localhost", "[::1]", "[::ffff:127.0.0.1]",
        "[::127.0.0.1]", "[2001:0:4136:e378:8000:63bf:80ff:fffe]", "10.0.0.1", "169.254.169.254"}) {
    SCOPED_TRACE(host);
    EXPECT_TRUE(fixture.get(host + port).starts_with("HTTP/1.1 403 ")) << fixture.get(host + port);
    EXPECT_TRUE(fixture.connect(host + port).starts_with("HTTP/1.1 403 "));
  }
  // None of them reached the server.
  EXPECT_TRUE(fixture.page.requests().empty());
}

TEST(GuardProxy, ForwardsToPublicHostsOneExchangePerConnection) {
  Fixture fixture(HostOverrides{{"article.test", "127.0.0.1"}});
  const std::string authority = "article.test:" + std::to_string(fixture.page_port);
  const std::string answer = fixture.get(authority, "/post?id=1");
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 ")) << answer;
  EXPECT_NE(answer.find("<p>/post?id=1</p>"), std::string::npos);
  ASSERT_EQ(fixture.page.requests().size(), 1u);
  const ReceivedRequest seen = fixture.page.requests()[0];  // a copy: requests() answers a temporary
  EXPECT_EQ(seen.target, "/post?id=1");
  EXPECT_EQ(seen.header("connection"), "close");
  EXPECT_FALSE(seen.header("proxy-connection").has_value());

  // The redirect passes through as it is; following it is a new request, refused in its turn.
  EXPECT_TRUE(fixture.get(authority, "/to-loopback").starts_with("HTTP/1.1 302 "));
  EXPECT_TRUE(fixture.get("127.0.0.1").starts_with("HTTP/1.1 403 "));
  // A redirect to a file of this machine goes on as one to this machine, refused in its turn: the
  // page's engine never sees the file link.
  const std::string to_file = fixture.get(authority, "/to-file");
  EXPECT_TRUE(to_file.starts_with("HTTP/1.1 302 ")) << to_file;
  EXPECT_NE(to_file.find("\r\nLocation: http://localhost/\r\n"), std::string::npos) << to_file;
  EXPECT_EQ(to_file.find("passwd"), std::string::npos) << to_file;

  EXPECT_TRUE(fixture.connect(authority).starts_with("HTTP/1.1 200 "));
}

TEST(GuardProxy, NormalConfigurationRefusesTheFixtureName) {
  // Without the test-only names, the fixture's own name does not resolve and its address is refused.
  Fixture fixture(HostOverrides{});
  const std::string port = ":" + std::to_string(fixture.page_port);
  EXPECT_FALSE(fixture.get("article.test" + port).starts_with("HTTP/1.1 200 "));
  EXPECT_TRUE(fixture.get("127.0.0.1" + port).starts_with("HTTP/1.1 403 "));
  EXPECT_TRUE(fixture.page.requests().empty());
}

// A port that never answers a connection, as a host that drops the packets: it listens with a full
// queue and never accepts, so the kernel ignores further connection attempts.
struct SilentPort {
  UniqueFd listener{::socket(AF_INET, SOCK_STREAM, 0)};
  std::vector<UniqueFd> fillers;
  std::uint16_t port = 0;

  SilentPort() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), size);
    ::listen(listener.get(), 0);
    ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
    for (int i = 0; i < 2; ++i) {
      fillers.emplace_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
      ::connect(fillers.back().get(), reinterpret_cast<sockaddr*>(&address), size);
    }
  }
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(GuardProxy, AHostThatNeverAnswersFailsFastThenAtOnceAndALeavingClientFreesItsConnection) {
  SilentPort silent;
  Fixture fixture(HostOverrides{{"article.test", "127.0.0.1"}, {"far.test", "127.0.0.1"}}, 1);
  const std::string far = "far.test:" + std::to_string(silent.port);
  const std::string article = "article.test:" + std::to_string(fixture.page_port);

  // The connection ends without an answer well before the kernel would give up, and at once for the
  // requests that follow, plain or tunnelled.
  for (const auto& [name, limit] : {std::pair{"first GET", 4.0}, {"second GET", 0.5}, {"CONNECT", 0.5}}) {
    SCOPED_TRACE(name);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(std::string_view(name) == "CONNECT" ? fixture.connect(far) : fixture.get(far), "");
    EXPECT_LT(seconds_since(start), limit);
  }

  // With one connection served at a time, a client that gives up on a silent host hands its turn to
  // the next at once.
  SilentPort other;
  const std::string other_far = "far.test:" + std::to_string(other.port);
  std::thread leaving([&] {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(fixture.proxy_port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    const std::string request = "CONNECT " + other_far + " HTTP/1.1\r\nHost: " + other_far + "\r\n\r\n";
    ::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto start = std::chrono::steady_clock::now();
  const std::string answer = fixture.get(article);
  leaving.join();
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 ")) << answer;
  EXPECT_LT(seconds_since(start), 1.5);
}

std::size_t thread_count() {
  const auto tasks = std::filesystem::directory_iterator("/proc/self/task");
  return static_cast<std::size_t>(std::distance(std::filesystem::begin(tasks), std::filesystem::end(tasks)));
}

TEST(GuardProxy, ServesMoreConnectionsThanItsCapWithBoundedThreads) {
  constexpr std::ptrdiff_t kCap = 3;
  constexpr std::size_t kClients = 12;
  Fixture fixture(HostOverrides{{"article.test", "127.0.0.1"}}, kCap);
  const std::string authority = "article.test:" + std::to_string(fixture.page_port);

  const std::size_t before = thread_count();
  std::atomic<std::size_t> most_threads{before};
  std::atomic<bool> done{false};
  std::thread sampler([&] {
    while (!done) {
      most_threads = std::max<std::size_t>(most_threads, thread_count());
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  std::vector<std::string> answers(kClients);
  std::vector<std::thread> clients;
  for (std::size_t i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] { answers[i] = fixture.get(authority, "/slow"); });
  }
  for (std::thread& client : clients) client.join();
  done = true;
  sampler.join();

  // Every connection beyond the cap waited its turn and was served.
  for (const std::string& answer : answers) EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 ")) << answer;
  EXPECT_EQ(fixture.page.requests().size(), kClients);
  EXPECT_LE(fixture.in_flight.most, kCap);
  // The clients and the sampler, then at most one thread per connection served at once in the proxy
  // and in the fixture server each, with a few just ending after their connection closed; a thread
  // per connection would add two per client.
  constexpr std::size_t kEnding = 4;
  EXPECT_LE(most_threads, before + kClients + 1 + 2 * kCap + kEnding);
}

}  // namespace
}  // namespace scrivlane::clip
