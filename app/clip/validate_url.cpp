/*
 * Decides whether a link may be clipped. validate_url parses the text, accepts only the http and
 * https schemes, then refuses a missing host or one that is private by its written form: an
 * address literal that is not public, or a local name. No name is resolved here. message turns
 * each error kind into its fixed text.
 */
#include "app/clip/validate_url.h"

#include "app/clip/public_address.h"

namespace scrivlane::clip {

std::string message(const ClipError& error) {
  if (const auto* invalid = std::get_if<InvalidUrl>(&error)) return "链接不合法: " + invalid->parser_message;
  if (std::holds_alternative<SchemeNotAllowed>(error)) return "仅支持 http/https 公开链接";
  return "私有/内网地址被拒绝";
}

namespace {

// The host must be strictly longer than the suffix, so a host equal to ".local" itself does not
// match, while "db.internal" does.
bool ends_with_label(std::string_view host, std::string_view suffix) {
  return host.size() > suffix.size() && host.ends_with(suffix);
}

// Literal addresses are stripped of their IPv6 brackets and judged by is_public_address_text.
// Names are compared exactly, so the match relies on the parser having lowercased them, as the
// LOCALHOST case shows.
bool private_by_name(const url::Host& host) {
  if (host.kind == url::HostKind::Ipv4 || host.kind == url::HostKind::Ipv6) {
    std::string literal = host.text;
    if (host.kind == url::HostKind::Ipv6) literal = literal.substr(1, literal.size() - 2);
    return !is_public_address_text(literal);
  }
  // A trailing dot names the same host.
  std::string_view name = host.text;
  while (name.ends_with('.')) name.remove_suffix(1);
  return name == "localhost" || ends_with_label(name, ".localhost") || ends_with_label(name, ".local") ||
         ends_with_label(name, ".internal");
}

}  // namespace

Result<url::Url, ClipError> validate_url(std::string_view text) {
  auto parsed = url::parse(text);
  if (!parsed) return Err{ClipError{InvalidUrl{std::string(url::message(parsed.error()))}}};
  if (parsed->scheme != "http" && parsed->scheme != "https") return Err{ClipError{SchemeNotAllowed{}}};
  // A URL with no host is refused as private.
  if (!parsed->host || private_by_name(*parsed->host)) return Err{ClipError{PrivateHost{}}};
  return std::move(parsed).value();
}

}  // namespace scrivlane::clip
