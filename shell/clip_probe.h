#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "app/clip/clip_state.h"
#include "shell/platform.h"
#include "shell/probe_windows.h"

namespace scrivlane::shell {

// shell/clip_extract.js, with "CLIP_KEY" where the key goes.
std::string_view clip_extract_template();

// The extraction script for one probe.
std::string clip_extract_script(std::string_view key);

// A probe window's page-load hook: runs the extraction script on each page of the probe once its load
// has committed, so a page that sends the reader on (a script setting the location, a meta refresh) is
// clipped where it lands; at most `kMaxProbePages` pages, so a page cannot bounce the probe round for
// ever. It does not wait for a load to finish: the script waits for the document itself, and images,
// frames or scripts that never arrive would hold the finished load to the end of the time limit. After a
// load that failed nothing runs, so an error page is never clipped. The result URL never loads (the probe
// window takes it before), so it commits nothing.
inline constexpr int kMaxProbePages = 5;
struct PageLoadHook {
  std::string key;
  // Pages committed so far; past the limit, or after a failed load, no page is clipped.
  std::shared_ptr<std::atomic<int>> pages = std::make_shared<std::atomic<int>>(0);
};
void on_page_load(const PageLoadHook& hook, PageLoad event, const EvaluateIsolated& evaluate);

// Gives the clipper its probe windows: opened and closed on the main thread, every navigation's host
// resolved and refused unless public, results taken only from the probe's own page.
void install_clip_probes(std::shared_ptr<clip::ClipState> state, std::shared_ptr<ProbeWindows> windows,
                         std::weak_ptr<Platform> platform);

}  // namespace scrivlane::shell
