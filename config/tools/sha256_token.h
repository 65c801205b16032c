#pragma once

#include <string>
#include <string_view>

namespace scrivlane::config {

// The content security policy's hash source for some bytes: 'sha256-<Base64 of the SHA-256 digest>'.
std::string sha256_token(std::string_view bytes);

}  // namespace scrivlane::config
