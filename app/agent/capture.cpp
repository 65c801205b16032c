#include "app/agent/capture.h"

#include <sys/stat.h>

#include <algorithm>
#include <thread>

#include "app/agent/sources.h"
#include "app/agent/transcript_to_note.h"
#include "app/vault/vault_error.h"
#include "app/vault/workspace_root.h"
#include "base/json_writer.h"
#include "base/log.h"

namespace scrivlane::agent {
namespace fs = std::filesystem;
namespace {

using Clock = std::chrono::system_clock;

// Quiet long enough at `now`; a modification time in the future is never quiet.
bool quiet_since(const struct stat& st, Clock::time_point now) {
  const Clock::time_point modified{std::chrono::duration_cast<Clock::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec))};
  return modified <= now && now - modified >= kQuietPeriod;
}

// Waits while capture is off; the flag is checked again under `tick`, where the switch signals.
void wait_until_on(CaptureSwitch& capture) {
  while (!capture.enabled.load(std::memory_order_relaxed)) {
    std::unique_lock lock(capture.tick);
    if (capture.enabled.load(std::memory_order_relaxed)) break;
    capture.wake.wait(lock);
  }
}

}  // namespace

std::string notes_json(const std::vector<fs::path>& notes) {
  std::string out;
  json::Writer w(out);
  w.begin_array();
  for (const fs::path& note : notes) w.string(note.native());
  w.end_array();
  return out;
}

CaptureSwitch& capture_switch() {
  static CaptureSwitch& process_switch = *new CaptureSwitch;
  return process_switch;
}

void set_capture(CaptureSwitch& capture, bool on) {
  capture.enabled.store(on, std::memory_order_relaxed);
  const std::lock_guard lock(capture.tick);
  capture.wake.notify_one();
}

CaptureClock system_clock() {
  return {[] { return Clock::now(); }, [](std::chrono::seconds pause) { std::this_thread::sleep_for(pause); }};
}

std::vector<fs::path> capture_pass(AgentStore& store, const fs::path& root, Clock::time_point now) {
  std::vector<fs::path> made;
  for (const FoundTranscript& found : collect_all()) {
    const std::string key = vault::path_text(found.path);
    if (std::find(store.legacy.begin(), store.legacy.end(), key) != store.legacy.end()) continue;
    struct stat st {};
    if (::stat(found.path.c_str(), &st) != 0) continue;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    const auto recorded = store.offsets.find(key);
    if ((recorded == store.offsets.end() ? 0 : recorded->second) >= size || !quiet_since(st, now)) continue;
    auto note = transcript_to_note(found.path, root, *found.source);
    // Recorded whatever the outcome: a transcript that cannot be converted is tried again only
    // once it grows. Never more than was read, so a growth is never taken for captured.
    store.offsets.insert_or_assign(key, size);
    if (note) made.push_back(std::move(*note));
  }
  return made;
}

std::vector<fs::path> import_legacy(const fs::path& root, AgentStore& store) {
  std::vector<fs::path> made;
  for (const std::string& entry : std::exchange(store.legacy, {})) {
    const fs::path path(entry);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    auto note = transcript_to_note(path, root, source_of(path));
    store.offsets.insert_or_assign(entry, static_cast<std::uint64_t>(st.st_size));
    if (note) made.push_back(std::move(*note));
  }
  return made;
}

void run_capture(const Capture& c) {
  for (;;) {
    wait_until_on(*c.capture);
    c.clock.sleep(kPassInterval);
    if (!c.capture->enabled.load(std::memory_order_relaxed)) continue;
    const auto root = vault::workspace_root();
    if (!root) continue;
    std::vector<fs::path> made;
    try {
      auto store = c.store->lock();
      made = capture_pass(*store, *root, c.clock.now());
      save_store(*store);
    } catch (const std::exception& failure) {
      // Out of memory on some transcript, say: the thread lives on and the next pass tries again.
      log::warn(log::kAgent, std::string("对话收集中断: ") + failure.what());
    }
    if (!made.empty() && c.emit) c.emit(kAgentCaptured, notes_json(made));
  }
}

bool start_capture(const SharedAgentStore& store, EventSink emit) {
  AgentStore loaded = load_store();
  capture_switch().enabled.store(loaded.enabled, std::memory_order_relaxed);
  *store->lock() = std::move(loaded);
  try {
    std::thread(run_capture, Capture{store, &capture_switch(), system_clock(), std::move(emit)}).detach();
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

}  // namespace scrivlane::agent
