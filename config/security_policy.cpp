#include "config/security_policy.h"

namespace scrivlane::config {

std::string policy_text_with_hashes(const SecurityPolicy& policy, std::span<const std::string_view> script_hashes) {
  std::string script_src = "'self'";
  for (std::string_view token : script_hashes) {
    script_src += ' ';
    script_src += token;
  }
  const std::string origin(policy.font_origin);
  // Style sheets come from the page's own assets only: a remote one could restyle the page into a
  // look-alike. No <base> may redirect relative addresses, and no form may post anywhere. The AI
  // assistant's requests go from the page to the provider the user chose: any host over https, or a
  // model server on this machine, which usually speaks plain http.
  return "default-src 'self'; script-src " + script_src +
         "; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self' data: " + origin +
         "; base-uri 'none'; form-action 'none'; connect-src 'self' https: http://localhost:* http://127.0.0.1:*";
}

std::string policy_text(const SecurityPolicy& policy) { return policy_text_with_hashes(policy, {}); }

}  // namespace scrivlane::config
