#include "shell/clip_probe.h"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include "app/clip/guard_proxy.h"
#include "app/clip/validate_url.h"

namespace scrivlane::shell {

namespace {

constexpr std::string_view kKeyMark = "CLIP_KEY";
constexpr std::string_view kResultScheme = "clip";

// Name lookups for the probes' navigations. Threads of their own: a page with many frames on names that
// answer slowly then holds up only the probes, never the app's document and workspace work.
// Never destroyed, so quitting never waits for a lookup.
asio::thread_pool& lookups() {
  static auto* pool = new asio::thread_pool(4);
  return *pool;
}

// Links that end a clip at once: a private host, or a file of this machine. Other schemes are only
// not followed.
bool private_link(const Result<url::Url, clip::ClipError>& valid, std::string_view link) {
  return !valid && (std::holds_alternative<clip::PrivateHost>(valid.error()) || link.starts_with("file:"));
}

// A load that failed on its way to a private link (a redirect the engine refused itself, before
// asking) ends the clip at once, as a refused navigation does.
void refuse_if_private(clip::ClipState& state, const std::string& key, const std::string& link) {
  if (private_link(clip::validate_url(link), link)) clip::finish_clip(state, key, Err{clip::message(clip::PrivateHost{})});
}

// Whether the page may go to `link`: http(s) to a host whose every address is public. Resolving may
// take a while, so it happens on the lookup threads and the answer comes back on the main thread.
void check_navigation(const std::shared_ptr<clip::ClipState>& state, const std::weak_ptr<Platform>& platform,
                      const std::string& key, std::string link, std::function<void(bool)> decide) {
  auto valid = clip::validate_url(link);
  auto refuse = [state, key, decide] {
    decide(false);
    clip::finish_clip(*state, key, Err{clip::message(clip::PrivateHost{})});
  };
  if (private_link(valid, link)) return refuse();
  if (!valid) return decide(false);
  const url::Url target = std::move(valid).value();
  const std::uint16_t port = target.port.value_or(target.scheme == "https" ? 443 : 80);
  asio::post(lookups(), [state, platform, target, port, decide, refuse] {
    auto resolved = clip::resolve_public(target.host->text, port, state->host_overrides);
    const bool refused = !resolved && resolved.error() == clip::ResolveError::Refused;
    auto alive = platform.lock();
    if (!alive) return;
    alive->post([refused, decide, refuse] {
      // A name that does not resolve goes on and fails to load, as it would anywhere.
      if (refused)
        refuse();
      else
        decide(true);
    });
  });
}

ProbeHooks probe_hooks(const std::shared_ptr<clip::ClipState>& state, const std::weak_ptr<Platform>& platform,
                       const clip::ProbeRequest& request) {
  const PageLoadHook load{request.key};
  return ProbeHooks{
      .page_load = [load](PageLoad event, const EvaluateIsolated& evaluate) { on_page_load(load, event, evaluate); },
      .navigation =
          [state, platform, key = request.key](std::string link, std::function<void(bool)> decide) {
            check_navigation(state, platform, key, std::move(link), std::move(decide));
          },
      .load_failed = [state, key = request.key](std::string link) { refuse_if_private(*state, key, link); },
      .scheme_request = [state,
                         label = request.label](std::string uri) { clip::handle_clip_scheme(*state, uri, label); },
      .page_gone = [state, key = request.key] { clip::finish_clip(*state, key, Err{std::string("抽取通道异常")}); },
  };
}

}  // namespace

std::string clip_extract_script(std::string_view key) {
  std::string script(clip_extract_template());
  script.replace(script.find(kKeyMark), kKeyMark.size(), key);
  return script;
}

void on_page_load(const PageLoadHook& hook, PageLoad event, const EvaluateIsolated& evaluate) {
  if (event == PageLoad::Failed) hook.pages->store(kMaxProbePages + 1);
  if (event != PageLoad::Committed) return;
  if (hook.pages->fetch_add(1) < kMaxProbePages) evaluate(clip_extract_script(hook.key));
}

void install_clip_probes(std::shared_ptr<clip::ClipState> state, std::shared_ptr<ProbeWindows> windows,
                         std::weak_ptr<Platform> platform) {
  std::weak_ptr<clip::ClipState> weak = state;
  state->launcher.open = [weak, windows, platform](const clip::ProbeRequest& request) -> Status<std::string> {
    auto held = weak.lock();
    if (!held) return Err{std::string("shutting down")};
    auto proxy = clip::guard_proxy_uri(held->host_overrides);
    if (!proxy) return Err{proxy.error()};
    const ProbeSpec spec{request.label, "clip-probe", request.url, *proxy, std::string(kResultScheme)};
    return windows->open(spec, probe_hooks(held, platform, request));
  };
  state->launcher.close = [windows, platform](const std::string& label) {
    if (auto alive = platform.lock()) alive->post([windows, label] { windows->close(label); });
  };
}

}  // namespace scrivlane::shell
