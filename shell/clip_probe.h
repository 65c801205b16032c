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

// A probe window's page-load hook: runs the extraction script once the first load has committed, not
// again when the page navigates (its own result URL included). It does not wait for the load to finish:
// the script waits for the document itself, and images, frames or scripts that never arrive would hold
// the finished load to the end of the time limit. A first load that failed runs nothing, so an error
// page is never clipped; the command then runs out of time.
struct PageLoadHook {
  std::string key;
  std::shared_ptr<std::atomic<bool>> ran = std::make_shared<std::atomic<bool>>(false);
};
void on_page_load(const PageLoadHook& hook, PageLoad event, const EvaluateIsolated& evaluate);

// Gives the clipper its probe windows: opened and closed on the main thread, every navigation's host
// resolved and refused unless public, results taken only from the probe's own page.
void install_clip_probes(std::shared_ptr<clip::ClipState> state, std::shared_ptr<ProbeWindows> windows,
                         std::weak_ptr<Platform> platform);

}  // namespace scrivlane::shell
