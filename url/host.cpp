/*
 * Turns the host text of an authority into a Host. A bracketed text becomes an IPv6 address, and
 * any other text becomes an opaque host for non-special schemes. For special schemes it becomes a
 * domain: percent-decoded, mapped to ASCII through UTS #46, then read as IPv4 when its last label
 * is a number. Each failure comes back as a UrlError.
 */
#include "url/host.h"

#include "base/utf8.h"
#include "url/idna.h"
#include "url/ip_address.h"
#include "url/percent_encode.h"

namespace scrivlane::url {

namespace {

// NUL is tested on its own because a string_view built from a literal stops before any NUL in it.
bool is_forbidden_host_char(char c) {
  return std::string_view("\t\n\r #/:<>?@[\\]^|").find(c) != std::string_view::npos || c == '\0';
}

bool is_forbidden_domain_char(char c) {
  const auto b = static_cast<unsigned char>(c);
  return is_forbidden_host_char(c) || b < 0x20 || c == '%' || b == 0x7F;
}

template <class Predicate>
bool contains_any(std::string_view text, Predicate predicate) {
  for (const char c : text) {
    if (predicate(c)) return true;
  }
  return false;
}

// Opaque hosts keep their bytes and only encode controls and non-ASCII, so "a%zz" passes through
// unchanged while a space is rejected.
Result<Host, UrlError> parse_opaque_host(std::string_view input) {
  if (contains_any(input, is_forbidden_host_char)) return Err{UrlError::InvalidDomainCharacter};
  if (input.empty()) return Host{HostKind::Empty, ""};
  std::string encoded;
  append_percent_encoded(encoded, input, EncodeSet::C0Control);
  return Host{HostKind::Opaque, std::move(encoded)};
}

}  // namespace

Result<Host, UrlError> parse_host(std::string_view input, bool special) {
  if (input.starts_with('[')) {
    if (!input.ends_with(']')) return Err{UrlError::InvalidIpv6Address};
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return Err{address.error()};
    return Host{HostKind::Ipv6, serialize_ipv6(*address)};
  }
  if (!special) return parse_opaque_host(input);

  std::string domain;
  // Percent-decoding comes first, so an escaped forbidden character such as "%2F" is still caught
  // after mapping; the bytes then pass through a UTF-8 decode and re-encode before IDNA sees them.
  for (const char32_t c : decode_utf8(percent_decode(input))) append_utf8(domain, c);
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return Err{UrlError::IdnaError};
  // Checked after the mapping, because its output can be empty even when the input was not.
  if (ascii->empty()) return Err{UrlError::EmptyHost};
  if (contains_any(*ascii, is_forbidden_domain_char)) return Err{UrlError::InvalidDomainCharacter};
  if (ends_in_number(*ascii)) {
    auto address = parse_ipv4(*ascii);
    if (!address) return Err{address.error()};
    return Host{HostKind::Ipv4, serialize_ipv4(*address)};
  }
  return Host{HostKind::Domain, std::move(*ascii)};
}

}  // namespace scrivlane::url
