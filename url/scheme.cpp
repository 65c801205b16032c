/*
 * Looks up special schemes and their implied ports by a linear scan of one fixed six-entry table
 * that both functions share.
 */
#include <array>
#include <utility>

#include "url/url.h"

namespace scrivlane::url {

namespace {

// The special schemes and their default ports; "file" has none.
constexpr std::array<std::pair<std::string_view, std::uint16_t>, 6> kSpecialSchemes{{
    {"ftp", 21}, {"file", 0}, {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443}}};

}  // namespace

bool is_special(std::string_view scheme) {
  for (const auto& [name, port] : kSpecialSchemes) {
    if (name == scheme) return true;
  }
  return false;
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  for (const auto& [name, port] : kSpecialSchemes) {
    // Port 0 marks "file", so default_port("file") is nullopt even though is_special("file") is
    // true.
    if (name == scheme && port != 0) return port;
  }
  return std::nullopt;
}

}  // namespace scrivlane::url
