/*
 * Maps each UrlError to the fixed text shown to users; the error tests compare against these exact
 * strings.
 */
#include "url/url.h"

namespace scrivlane::url {

std::string_view message(UrlError error) {
  switch (error) {
    case UrlError::EmptyHost: return "empty host";
    case UrlError::IdnaError: return "invalid international domain name";
    case UrlError::InvalidPort: return "invalid port number";
    case UrlError::InvalidIpv4Address: return "invalid IPv4 address";
    case UrlError::InvalidIpv6Address: return "invalid IPv6 address";
    case UrlError::InvalidDomainCharacter: return "invalid domain character";
    case UrlError::RelativeUrlWithoutBase: return "relative URL without a base";
    case UrlError::RelativeUrlWithCannotBeABaseBase: return "relative URL with a cannot-be-a-base base";
  }
  // Reached only for a value matching no enumerator, such as one cast from an integer.
  return "invalid URL";
}

}  // namespace scrivlane::url
