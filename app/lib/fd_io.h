#pragma once

#include <string_view>
#include <system_error>

namespace scrivlane {

// The error of a write call that wrote nothing: "failed to write whole buffer".
std::error_code write_zero_error();

// Writes all of `bytes` to the descriptor, at most 2^31 - 1 bytes per call, repeating calls that
// a signal interrupted. Returns the first error.
std::error_code write_all(int fd, std::string_view bytes);

}  // namespace scrivlane
