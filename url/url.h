#pragma once

// URL parsing by the WHATWG URL Standard, the way browsers read links.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace scrivlane::url {

enum class HostKind {
  Domain,  // lower-case ASCII, after IDNA
  Ipv4,    // dotted decimal, whatever notation the input used
  Ipv6,    // compressed, lower-case hex, in brackets
  Opaque,  // host of a non-special scheme, percent-encoded as written
  Empty,   // "file:///x" and non-special "x:///y"
};

struct Host {
  HostKind kind = HostKind::Empty;
  std::string text;  // the serialised host

  friend bool operator==(const Host&, const Host&) = default;
};

// A parsed URL. Components are already percent-encoded where the standard encodes them.
struct Url {
  std::string scheme;  // lower case, without ":"
  std::string username;
  std::string password;
  std::optional<Host> host;
  std::optional<std::uint16_t> port;  // null when absent or the scheme's default
  std::string path;                   // the serialised path ("/a/b", "" or an opaque path)
  bool opaque_path = false;           // "mailto:x", "data:..." and the like
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"
  std::string href;                     // the whole URL, serialised

  friend bool operator==(const Url&, const Url&) = default;
};

// Why an input is not a URL. message() gives the text shown to users.
enum class UrlError {
  EmptyHost,
  IdnaError,
  InvalidPort,
  InvalidIpv4Address,
  InvalidIpv6Address,
  InvalidDomainCharacter,
  RelativeUrlWithoutBase,
  RelativeUrlWithCannotBeABaseBase,
};

std::string_view message(UrlError error);

// Parses UTF-8 text (invalid sequences read as U+FFFD), resolving it against base when given.
Result<Url, UrlError> parse(std::string_view input, const Url* base = nullptr);

// The component getters of the standard's URL API.
std::string protocol(const Url& url);  // "https:"
std::string host(const Url& url);      // "example.com:8080"
std::string hostname(const Url& url);  // "example.com"
std::string port(const Url& url);      // "8080" or ""
std::string search(const Url& url);    // "?q" or ""
std::string hash(const Url& url);      // "#f" or ""
std::string origin(const Url& url);    // "https://example.com:8080" or "null"

bool is_special(std::string_view scheme);
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace scrivlane::url
