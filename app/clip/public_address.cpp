#include "app/clip/public_address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <array>
#include <chrono>
#include <cstring>
#include <future>

#include "app/clip/silent_keys.h"
#include "app/command/runtime.h"
#include "url/ip_address.h"

namespace scrivlane::clip {

namespace {

struct V4Block {
  std::uint32_t base;
  int bits;
};

constexpr std::uint32_t v4(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  return a << 24 | b << 16 | c << 8 | d;
}

constexpr std::array kRefusedV4{
    V4Block{v4(0, 0, 0, 0), 8},    V4Block{v4(10, 0, 0, 0), 8},     V4Block{v4(100, 64, 0, 0), 10},
    V4Block{v4(127, 0, 0, 0), 8},  V4Block{v4(169, 254, 0, 0), 16}, V4Block{v4(172, 16, 0, 0), 12},
    V4Block{v4(192, 0, 0, 0), 24}, V4Block{v4(192, 168, 0, 0), 16}, V4Block{v4(198, 18, 0, 0), 15},
    V4Block{v4(224, 0, 0, 0), 4},  V4Block{v4(240, 0, 0, 0), 4},
};

bool public_v4(std::uint32_t address) {
  for (const V4Block& block : kRefusedV4) {
    const std::uint32_t mask = ~std::uint32_t{0} << (32 - block.bits);
    if ((address & mask) == block.base) return false;
  }
  return true;
}

std::uint32_t v4_at(const std::uint8_t* bytes) {
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
}

std::array<std::uint8_t, 16> v6_bytes(const url::Ipv6Address& pieces) {
  std::array<std::uint8_t, 16> bytes{};
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    bytes[2 * i] = static_cast<std::uint8_t>(pieces[i] >> 8);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(pieces[i] & 0xff);
  }
  return bytes;
}

bool starts_with(const std::uint8_t* bytes, std::initializer_list<std::uint8_t> prefix) {
  return std::memcmp(bytes, prefix.begin(), prefix.size()) == 0;
}

bool public_v6(const std::uint8_t* b) {
  static constexpr std::uint8_t kZero[16] = {};
  // :: and ::1.
  if (std::memcmp(b, kZero, 15) == 0 && b[15] <= 1) return false;
  // ::ffff:a.b.c.d (mapped) and 64:ff9b::a.b.c.d (NAT64) reach the IPv4 address inside.
  if (std::memcmp(b, kZero, 10) == 0 && b[10] == 0xff && b[11] == 0xff) return public_v4(v4_at(b + 12));
  if (starts_with(b, {0x00, 0x64, 0xff, 0x9b}) && std::memcmp(b + 4, kZero, 8) == 0) return public_v4(v4_at(b + 12));
  // ::a.b.c.d (IPv4-compatible, tunnelled to the IPv4 address). Below ::1.0.0.0 the tail names no
  // address a tunnel could reach, and ::2 and the like are only unassigned IPv6.
  if (std::memcmp(b, kZero, 12) == 0 && b[12] != 0) return public_v4(v4_at(b + 12));
  // 2002:a.b.c.d::/48 (6to4).
  if (starts_with(b, {0x20, 0x02})) return public_v4(v4_at(b + 2));
  // 2001:0:s.s.s.s:…:c.c.c.c (Teredo): the server's address, and the client's with every bit flipped.
  if (starts_with(b, {0x20, 0x01, 0x00, 0x00})) return public_v4(v4_at(b + 4)) && public_v4(~v4_at(b + 12));
  if ((b[0] & 0xfe) == 0xfc) return false;                  // unique local fc00::/7
  if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return false;  // link-local fe80::/10
  if (b[0] == 0xfe && (b[1] & 0xc0) == 0xc0) return false;  // site-local fec0::/10
  if (b[0] == 0xff) return false;                           // multicast
  return true;
}

}  // namespace

bool is_public_address(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    return public_v4(ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr));
  }
  if (address->sa_family == AF_INET6) {
    return public_v6(reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr.s6_addr);
  }
  return false;
}

bool is_public_address_text(std::string_view literal) {
  if (auto v4_address = url::parse_ipv4(literal)) return public_v4(*v4_address);
  if (auto v6_address = url::parse_ipv6(literal)) return public_v6(v6_bytes(*v6_address).data());
  return false;
}

namespace {

// How long one name lookup may take. The system resolver can wait seconds per server and attempt,
// and a page names dozens of hosts: unbounded, a few names that never answer held every lookup thread
// and proxy connection, and later clips timed out behind them.
constexpr std::chrono::milliseconds kLookupLimit{2000};

// Names whose lookup ran out of time.
SilentKeys& silent_names() {
  static auto* names = new SilentKeys;
  return *names;
}

using Addresses = Result<std::vector<sockaddr_storage>, ResolveError>;

Addresses from_override(const std::string& address, std::uint16_t port) {
  // A test's stand-in for a name server that never answers.
  if (address == kUnansweredLookup) std::promise<void>().get_future().wait();
  sockaddr_storage storage{};
  auto* in = reinterpret_cast<sockaddr_in*>(&storage);
  in->sin_family = AF_INET;
  in->sin_port = htons(port);
  const auto parsed = url::parse_ipv4(address);
  if (!parsed) return Err{ResolveError::NotFound};
  in->sin_addr.s_addr = htonl(*parsed);
  return std::vector{storage};
}

Addresses from_system(const std::string& name, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (getaddrinfo(name.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr) {
    return Err{ResolveError::NotFound};
  }
  std::vector<sockaddr_storage> out;
  bool refused = false;
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    if (!is_public_address(entry->ai_addr)) refused = true;
    sockaddr_storage storage{};
    std::memcpy(&storage, entry->ai_addr, entry->ai_addrlen);
    out.push_back(storage);
  }
  freeaddrinfo(found);
  if (refused) return Err{ResolveError::Refused};
  return out;
}

}  // namespace

Result<std::vector<sockaddr_storage>, ResolveError> resolve_public(std::string_view host, std::uint16_t port,
                                                                   const HostOverrides& overrides) {
  std::string name(host);
  if (name.starts_with('[') && name.ends_with(']')) name = name.substr(1, name.size() - 2);
  // Literals need no lookup, and are judged as they stand.
  if (url::parse_ipv4(name) || url::parse_ipv6(name)) return from_system(name, port);
  if (silent_names().silent(name)) return Err{ResolveError::NotFound};
  const auto fixed = overrides.find(host);
  std::optional<Addresses> found =
      fixed != overrides.end()
          ? run_with_deadline<Addresses>(kLookupLimit, [address = fixed->second, port] { return from_override(address, port); })
          : run_with_deadline<Addresses>(kLookupLimit, [name, port] { return from_system(name, port); });
  if (found) return *std::move(found);
  silent_names().remember(name);
  return Err{ResolveError::NotFound};
}

}  // namespace scrivlane::clip
