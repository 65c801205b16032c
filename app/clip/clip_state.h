#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "app/clip/public_address.h"
#include "app/command/command_table.h"
#include "base/result.h"
#include "base/shared.h"

namespace scrivlane::clip {

// What the shell needs to build one probe window.
struct ProbeRequest {
  std::string key;
  std::string label;  // "clip-probe-{key}"
  std::string url;    // the validated link, serialised
};

// Opens and closes probe windows; the shell provides it. `open` runs on the thread that dispatches
// the command (the main thread in the window); `close` may be called from any thread.
struct ProbeLauncher {
  std::function<Status<std::string>(const ProbeRequest&)> open;
  std::function<void(const std::string& label)> close;
};

// One waiting `link_clip_probe`: its probe window and the one answer it still owes.
struct PendingClip {
  std::string label;
  ReplyFn reply;
};

struct ClipState {
  // Keyed by clip key; an entry lives while its command waits, and whoever takes it out answers.
  Shared<std::map<std::string, PendingClip, std::less<>>> pending;
  // Set once at start-up, before the first command.
  ProbeLauncher launcher;
  // Empty outside window tests (see public_address.h).
  HostOverrides host_overrides;
  std::chrono::milliseconds time_limit{20000};
};

// "c" and 32 random hexadecimal digits: a page cannot guess another probe's key.
std::string new_clip_key();

// Ends the probe `key` if it still waits: closes its window and answers. False when it had ended.
bool finish_clip(ClipState& state, std::string_view key, CommandReply answer);

// The clip scheme's request `uri`, made by the probe window `from_label`: hands the decoded text to
// that window's command. A key of another window, or a malformed URL, is dropped.
void handle_clip_scheme(ClipState& state, std::string_view uri, std::string_view from_label);

}  // namespace scrivlane::clip
