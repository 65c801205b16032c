#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace scrivlane::url {

// UTS #46 ToASCII with the options the URL standard sets (non-transitional, bidi and joiner
// checks, no STD3 or DNS length rules). Nothing when the domain is not a valid name.
std::optional<std::string> domain_to_ascii(std::string_view domain);

}  // namespace scrivlane::url
