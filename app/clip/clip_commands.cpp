/*
 * Registers link_clip_probe. It validates the URL, records a PendingClip under a fresh key, asks
 * the launcher to open a hidden probe window and arms a timer. The reply is owed once: whichever
 * of the open failure, the page's message or the timer takes the entry first answers, and later
 * attempts find nothing.
 */
#include "app/clip/clip_commands.h"

#include <asio/steady_timer.hpp>

#include "app/clip/validate_url.h"
#include "app/command/runtime.h"

namespace scrivlane::clip {

struct UrlArgs {
  std::string url;
};

}  // namespace scrivlane::clip

template <>
struct scrivlane::json::Record<scrivlane::clip::UrlArgs> {
  static constexpr std::string_view name = "struct UrlArgs";
  static constexpr auto fields = std::tuple{json::field("url", &clip::UrlArgs::url)};
};

namespace scrivlane::clip {

namespace {

void link_clip_probe(const std::shared_ptr<ClipState>& state, const UrlArgs& args, ReplyFn reply) {
  auto valid = validate_url(args.url);
  if (!valid) return reply(Err{message(valid.error())});
  const std::string key = new_clip_key();
  const ProbeRequest probe{key, "clip-probe-" + key, valid->href};
  // Stored before the window opens, so a quick answer from the page already finds its entry.
  state->pending.lock()->emplace(probe.key, PendingClip{probe.label, std::move(reply)});
  Status<std::string> opened =
      state->launcher.open ? state->launcher.open(probe) : Status<std::string>(Err{std::string("no window system")});
  if (!opened) {
    finish_clip(*state, probe.key, Err{"创建渲染窗口失败: " + opened.error()});
    return;
  }
  auto timer = std::make_shared<asio::steady_timer>(runtime().workers, state->time_limit);
  // The handler captures the timer, which keeps it alive until it fires. It also fires after an
  // answer; finish_clip then finds no entry and does nothing. Any error code, cancellation
  // included, leads to the timeout answer.
  timer->async_wait([state, key = probe.key, timer](const asio::error_code&) {
    finish_clip(*state, key, Err{std::string("抽取超时：页面可能需登录或反爬拦截")});
  });
}

}  // namespace

void register_clip_commands(CommandTable& table, std::shared_ptr<ClipState> state) {
  table.add<UrlArgs>("link_clip_probe", RunOn::Inline, [state](const CommandContext&, UrlArgs args, ReplyFn reply) {
    link_clip_probe(state, args, std::move(reply));
  });
}

}  // namespace scrivlane::clip
