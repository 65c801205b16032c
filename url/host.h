#pragma once

#include <string_view>

#include "url/url.h"

namespace scrivlane::url {

// Reads the host part of an authority (UTF-8, still percent-encoded). Special schemes get
// domains and IP addresses; others get opaque hosts, kept as written but for encoding.
Result<Host, UrlError> parse_host(std::string_view input, bool special);

}  // namespace scrivlane::url
