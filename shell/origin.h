#pragma once

#include <string>
#include <string_view>

namespace scrivlane::shell {

// "scheme://host[:port]" of an absolute URL, with the scheme in lower case; empty when the URL has no
// authority (about:blank, data:…).
std::string origin_of(std::string_view url);

}  // namespace scrivlane::shell
