#pragma once

// Hidden windows that each load one outside page for the web clipper. They share a web context apart
// from the app's (no bridge, none of the app's schemes) and each has an ephemeral network session of its
// own (nothing stored, nothing shared), all its traffic through the given proxy. A page never shows a
// dialog there (alerts return at once, confirmations answer no, logins and printing are refused). No
// toolkit type appears here.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace scrivlane::shell {

struct ProbeSpec {
  std::string label;
  std::string title;
  std::string url;
  std::string proxy_uri;
  // The scheme of the page's result: navigating to it loads nothing and goes to `ProbeHooks::scheme_request`.
  std::string result_scheme;
};

// Runs `script` in a script world of its own on the window's page: the page's scripts cannot see or
// change its variables.
using EvaluateIsolated = std::function<void(std::string script)>;

enum class PageLoad {
  Started,
  // The page's first bytes arrived and its document is being built; its sub-resources may load long after.
  Committed,
  Finished,
  // The page could not be loaded (no error page is shown); a load cancelled by another does not count.
  Failed,
};

// Each runs on the main thread.
struct ProbeHooks {
  std::function<void(PageLoad event, const EvaluateIsolated& evaluate)> page_load;
  // Every navigation of any frame, the first load and redirects included, except to the result scheme
  // and about:blank; it goes on only when `decide(true)` is called (later, on the main thread).
  std::function<void(std::string url, std::function<void(bool allow)> decide)> navigation;
  // The page's load failed (no error page is shown); `url` is the address that failed, after redirects.
  // A load cancelled by another does not count.
  std::function<void(std::string url)> load_failed;
  // A navigation of this window's own page to the result scheme.
  std::function<void(std::string uri)> scheme_request;
  // The page's web process ended while the window was open.
  std::function<void()> page_gone;
};

class ProbeWindows {
 public:
  virtual ~ProbeWindows() = default;
  // Builds the window, never shown, and starts loading. Main thread only.
  virtual Status<std::string> open(const ProbeSpec& spec, ProbeHooks hooks) = 0;
  // Destroys it; no hook of it runs afterwards. Unknown labels are ignored. Main thread only.
  virtual void close(std::string_view label) = 0;
};

// The probe windows of this build's toolkit.
std::unique_ptr<ProbeWindows> make_probe_windows();

}  // namespace scrivlane::shell
