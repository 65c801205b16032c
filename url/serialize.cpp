#include "url/serialize.h"

namespace scrivlane::url {

std::string serialize(const Url& url) {
  std::string out = url.scheme + ":";
  if (url.host) {
    out += "//";
    if (!url.username.empty() || !url.password.empty()) {
      out += url.username;
      if (!url.password.empty()) out += ":" + url.password;
      out += "@";
    }
    out += host(url);
  } else if (!url.opaque_path && url.path.starts_with("//")) {
    // Without "/." the first empty segment would read back as an authority.
    out += "/.";
  }
  out += url.path;
  if (url.query) out += "?" + *url.query;
  if (url.fragment) out += "#" + *url.fragment;
  return out;
}

std::string protocol(const Url& url) { return url.scheme + ":"; }

std::string hostname(const Url& url) { return url.host ? url.host->text : ""; }

std::string port(const Url& url) { return url.port ? std::to_string(*url.port) : ""; }

std::string host(const Url& url) {
  return url.port ? hostname(url) + ":" + port(url) : hostname(url);
}

std::string search(const Url& url) { return url.query && !url.query->empty() ? "?" + *url.query : ""; }

std::string hash(const Url& url) { return url.fragment && !url.fragment->empty() ? "#" + *url.fragment : ""; }

std::string origin(const Url& url) {
  if (url.scheme == "blob") {
    // A blob URL carries the origin of the URL in its path, when that is a web URL.
    const auto inner = parse(url.path);
    return inner && (inner->scheme == "http" || inner->scheme == "https") ? origin(*inner) : "null";
  }
  if (url.scheme == "http" || url.scheme == "https" || url.scheme == "ws" || url.scheme == "wss" ||
      url.scheme == "ftp") {
    return url.scheme + "://" + host(url);
  }
  return "null";
}

}  // namespace scrivlane::url
