#pragma once

#include <cstddef>
#include <string>

namespace scrivlane {

// `bytes` bytes from the kernel's secure random source as lower-case hex: keys and nonces a page
// must not guess. Throws std::system_error when the source fails (never a weaker fallback).
std::string random_hex(std::size_t bytes);

}  // namespace scrivlane
