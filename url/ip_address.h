#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "url/url.h"

namespace scrivlane::url {

using Ipv6Address = std::array<std::uint16_t, 8>;

// Whether a host's last label reads as a number ("1", "0x", "0x1f"), which makes it an IPv4 address.
bool ends_in_number(std::string_view host);

// Every IPv4 notation the standard accepts: "127.1", "0x7f.1", "2130706433", "0177.0.0.1".
Result<std::uint32_t, UrlError> parse_ipv4(std::string_view host);
std::string serialize_ipv4(std::uint32_t address);

// The text between the brackets, with "::" compression and an IPv4 tail.
Result<Ipv6Address, UrlError> parse_ipv6(std::string_view text);
std::string serialize_ipv6(const Ipv6Address& address);

}  // namespace scrivlane::url
