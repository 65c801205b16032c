#pragma once

#include <span>
#include <string>
#include <string_view>

namespace scrivlane::config {

// The content security policy of the pages served from the embedded assets.
struct SecurityPolicy {
  // The origin of the reading font's files; the only remote origin the page may use.
  std::string_view font_origin;
};

// The policy text without script hashes.
std::string policy_text(const SecurityPolicy& policy);

// The policy text with each hash token (already quoted, 'sha256-…') added to the script sources.
std::string policy_text_with_hashes(const SecurityPolicy& policy, std::span<const std::string_view> script_hashes);

}  // namespace scrivlane::config
