#include "shell/external_open.h"

#include <system_error>
#include <thread>

#include "app/lib/log.h"
#include "app/url/url.h"

namespace scrivlane {

namespace shell {
struct RawArgs {
  std::string raw;
};
}  // namespace shell

template <>
struct json::Record<shell::RawArgs> {
  static constexpr std::string_view name = "struct RawArgs";
  static constexpr auto fields = std::tuple{json::field("raw", &shell::RawArgs::raw)};
};

namespace shell {

void register_external_open_commands(CommandTable& table, UriLauncher launch) {
  table.add<RawArgs>("open_external", RunOn::Inline, [launch](const CommandContext&, RawArgs args) -> CommandReply {
    auto parsed = url::parse(args.raw);
    if (!parsed) return Err{std::string(url::message(parsed.error()))};
    if (parsed->scheme != "http" && parsed->scheme != "https") return Err{std::string("仅允许打开 http/https 链接")};
    // The launcher gets the parser's serialisation, never the raw text: no spaces, no leading dash.
    try {
      std::thread([launch, raw = std::move(args.raw), href = parsed->href] {
        if (auto launched = launch(href); !launched) {
          log::warn(log::kApp, "打开外链失败 " + raw + ": " + launched.error());
        }
      }).detach();
    } catch (const std::system_error& error) {
      return Err{"failed to spawn thread: " + std::string(error.what())};
    }
    return null_reply();
  });
}

}  // namespace shell
}  // namespace scrivlane
