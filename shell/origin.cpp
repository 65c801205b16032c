/*
 * Reduces an absolute URL to its lower-cased scheme, "://" and authority, dropping the path,
 * query, fragment and any credentials.
 */
#include "shell/origin.h"

#include <algorithm>
#include <cctype>

namespace scrivlane::shell {

std::string origin_of(std::string_view url) {
  // A URL without "://", or with nothing before it, has no origin; for example "mailto:x" gives
  // empty.
  const std::size_t colon = url.find("://");
  if (colon == std::string_view::npos || colon == 0) return {};
  std::string scheme(url.substr(0, colon));
  const bool scheme_ok = std::isalpha(static_cast<unsigned char>(scheme[0])) &&
                         std::ranges::all_of(scheme, [](unsigned char c) {
                           return std::isalnum(c) || c == '+' || c == '-' || c == '.';
                         });
  if (!scheme_ok) return {};
  std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::string_view rest = url.substr(colon + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // Credentials never belong to the origin.
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.empty()) return {};
  std::string host(authority);
  std::ranges::transform(host, host.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return scheme + "://" + host;
}

}  // namespace scrivlane::shell
