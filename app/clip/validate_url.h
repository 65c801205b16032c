#pragma once

#include <string>
#include <variant>

#include "base/result.h"
#include "url/url.h"

namespace scrivlane::clip {

// Why a link cannot be clipped.
struct InvalidUrl {
  std::string parser_message;
};
struct SchemeNotAllowed {};
struct PrivateHost {};
using ClipError = std::variant<InvalidUrl, SchemeNotAllowed, PrivateHost>;

// The command's error text for each case.
std::string message(const ClipError& error);

// Only http(s) links whose host, as written, is not a local or private one. Names are not resolved
// here: the connection itself is checked again (see public_address.h).
Result<url::Url, ClipError> validate_url(std::string_view text);

}  // namespace scrivlane::clip
