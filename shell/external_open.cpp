/*
 * Registers the commands that hand things to the desktop: links to the browser, attachment files
 * to their viewer, workspace paths to the file manager, each through one Launchers function. A
 * link is parsed, limited to http and https, and handed to open_uri on a detached thread, so the
 * reply never waits for the browser. Paths are canonicalised before any launcher sees them, and a
 * reveal must also lie inside the workspace root. Failures become the command's error reply,
 * except a failed browser launch, which is only logged.
 */
#include "shell/external_open.h"

#include <system_error>
#include <thread>

#include "app/vault/attachment_open.h"
#include "app/vault/command_support.h"
#include "app/vault/paths.h"
#include "app/vault/workspace_root.h"
#include "base/log.h"
#include "url/url.h"

namespace scrivlane {

namespace shell {
// The open_external argument; the json Record below maps the "raw" field so the command table can
// decode it.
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

namespace {

using vault::VaultError;

CommandReply open_external(const Launchers& launchers, RawArgs args) {
  auto parsed = url::parse(args.raw);
  if (!parsed) return Err{std::string(url::message(parsed.error()))};
  if (parsed->scheme != "http" && parsed->scheme != "https") return Err{std::string("仅允许打开 http/https 链接")};
  // The launcher gets the parser's serialisation, never the raw text: no spaces, no leading dash.
  try {
    // The detached thread outlives this call and may outlive `launchers`, so it captures its own
    // copies of open_uri, the raw text for the log and the normalised href.
    std::thread([open_uri = launchers.open_uri, raw = std::move(args.raw), href = parsed->href] {
      if (auto launched = open_uri(href); !launched) {
        log::warn(log::kApp, "打开外链失败 " + raw + ": " + launched.error());
      }
    }).detach();
  } catch (const std::system_error& error) {
    return Err{"failed to spawn thread: " + std::string(error.what())};
  }
  return null_reply();
}

// The path, resolved, when it lies inside the workspace root; else the command's error text.
Result<std::filesystem::path, std::string> inside_workspace(const std::string& raw, VaultError::Kind kind) {
  // The check runs on the path as given, before canonical resolves it; a missing root fails the
  // command with the root's own error.
  auto root = vault::workspace_root();
  if (!root) return Err{vault::message(root.error())};
  const std::filesystem::path path(raw);
  if (!vault::is_inside(path, *root)) return Err{vault::message({kind, vault::outside_root(path)})};
  std::error_code error;
  // canonical needs the path to exist, so a missing file or folder fails here with the path's
  // error.
  std::filesystem::path resolved = std::filesystem::canonical(path, error);
  if (error) return Err{vault::message({kind, vault::path_failure(path, error)})};
  return resolved;
}

CommandReply workspace_reveal(const Launchers& launchers, const PathArgs& args) {
  auto path = inside_workspace(args.path, VaultError::Kind::Reveal);
  if (!path) return Err{path.error()};
  if (auto shown = launchers.reveal(*path); !shown) {
    return vault::error_reply({VaultError::Kind::Reveal, vault::path_text(args.path) + ": " + shown.error()});
  }
  return null_reply();
}

}  // namespace

void register_external_open_commands(CommandTable& table, Launchers launchers) {
  table.add<RawArgs>("open_external", RunOn::Inline,
                     [launchers](const CommandContext&, RawArgs args) { return open_external(launchers, std::move(args)); });
  // The viewer gets the file URI of the resolved path.
  vault::register_attachment_open_command(table, [open_file = launchers.open_file](const std::filesystem::path& path)
                                                     -> Status<std::string> {
    std::error_code error;
    // A file that does not exist fails here, before open_file is reached.
    const std::filesystem::path resolved = std::filesystem::canonical(path, error);
    if (error) return Err{vault::path_failure(path, error)};
    if (auto opened = open_file(resolved); !opened) return Err{vault::path_text(path) + ": " + opened.error()};
    return Unit{};
  });
  table.add<PathArgs>("workspace_reveal", RunOn::Inline, [launchers](const CommandContext&, PathArgs args) {
    return workspace_reveal(launchers, args);
  });
}

}  // namespace shell
}  // namespace scrivlane
