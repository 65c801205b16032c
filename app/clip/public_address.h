#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace scrivlane::clip {

// Whether a probe may connect to this address: not loopback, private, link-local, shared (CGNAT),
// unspecified, multicast or reserved. IPv4 inside IPv6 (mapped, compatible, NAT64, 6to4, Teredo) is
// judged as IPv4.
bool is_public_address(const sockaddr* address);
// The same for an address literal (dotted IPv4 or IPv6 without brackets); false when it is neither.
bool is_public_address_text(std::string_view literal);

// Names answered with a fixed IPv4 address that counts as public whatever it is. Only builds with
// test hooks ever fill it, so that window tests can serve "public" pages from this machine.
using HostOverrides = std::map<std::string, std::string, std::less<>>;
// An override address that stands for a name server that never answers the lookup.
inline constexpr std::string_view kUnansweredLookup = "unanswered";

enum class ResolveError {
  NotFound,  // the name has no address
  Refused,   // one of its addresses is not public
};

// The addresses to connect to for host:port. A name with any non-public address is refused whole,
// so a name cannot mix a public address with a private one and be connected to the private one.
// A lookup gets 2 s; one that takes longer counts as not found, and the name is not looked up
// again for 30 s (the lookup itself goes on alone on a thread of its own).
Result<std::vector<sockaddr_storage>, ResolveError> resolve_public(std::string_view host, std::uint16_t port,
                                                                   const HostOverrides& overrides);

}  // namespace scrivlane::clip
