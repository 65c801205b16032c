#include "app/agent/capture.h"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>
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

std::string captured_json(const Captured& captured) {
  std::string out;
  json::Writer w(out);
  w.begin_object().key("notes").begin_array();
  for (const fs::path& note : captured.notes) w.string(note.native());
  w.end_array().key("failed").number(captured.failed).end_object();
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

Captured capture_pass(Shared<AgentStore>& shared, const fs::path& root, Clock::time_point now,
                      FailingTranscripts& failing) {
  Captured captured;
  const std::vector<FoundTranscript> found = collect_all();
  const AgentStore seen = *shared.lock();
  for (const FoundTranscript& transcript : found) {
    const std::string key = vault::path_text(transcript.path);
    if (std::find(seen.legacy.begin(), seen.legacy.end(), key) != seen.legacy.end()) continue;
    struct stat st {};
    if (::stat(transcript.path.c_str(), &st) != 0) continue;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    const auto recorded = seen.offsets.find(key);
    if ((recorded == seen.offsets.end() ? 0 : recorded->second) >= size || !quiet_since(st, now)) continue;
    const auto failed_before = failing.find(key);
    const bool known_failure = failed_before != failing.end() && failed_before->second.size == size;
    if (known_failure && now < failed_before->second.retry_at) continue;
    auto note = transcript_to_note(transcript.path, root, *transcript.source, shared);
    if (!note) {
      // Not recorded: only a note written makes a transcript captured.
      if (!note.error().retry) {
        // No note as it stands (too few messages): tried again once it grows.
        failing.insert_or_assign(key, Failing{size, Clock::time_point::max()});
        continue;
      }
      // The next try may capture it. Told once per size, not at every try.
      if (!known_failure) {
        log::warn(log::kAgent, "对话归档失败，稍后重试 " + key + ": " + note.error().text);
        ++captured.failed;
      }
      failing.insert_or_assign(key, Failing{size, now + kRetryAfter});
      continue;
    }
    failing.erase(key);
    // Never more than was read, so a growth is never taken for captured.
    shared.lock()->offsets.insert_or_assign(key, size);
    captured.notes.push_back(std::move(*note));
  }
  return captured;
}

Captured import_legacy(const fs::path& root, Shared<AgentStore>& shared) {
  // One import at a time: one asked for again meanwhile finds the first one's transcripts gone from
  // the baseline instead of filing them a second time.
  static std::mutex one_at_a_time;
  const std::lock_guard importing(one_at_a_time);
  Captured captured;
  const std::vector<std::string> baseline = shared.lock()->legacy;
  for (const std::string& entry : baseline) {
    const fs::path path(entry);
    struct stat st {};
    const bool there = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    auto note = there ? transcript_to_note(path, root, source_of(path), shared) : Err{ConversionFailure{}};
    if (there && !note && note.error().retry) {
      log::warn(log::kAgent, "历史对话归档失败，留待再次导入 " + entry + ": " + note.error().text);
      ++captured.failed;
      continue;
    }
    {
      auto store = shared.lock();
      std::erase(store->legacy, entry);
      if (note) store->offsets.insert_or_assign(entry, static_cast<std::uint64_t>(st.st_size));
    }
    if (note) captured.notes.push_back(std::move(*note));
  }
  return captured;
}

void run_capture(const Capture& c) {
  FailingTranscripts failing;
  for (;;) {
    wait_until_on(*c.capture);
    c.clock.sleep(kPassInterval);
    if (!c.capture->enabled.load(std::memory_order_relaxed)) continue;
    const auto root = vault::workspace_root();
    if (!root) continue;
    Captured captured;
    try {
      captured = capture_pass(*c.store, *root, c.clock.now(), failing);
      save_store(*c.store);
    } catch (const std::exception& failure) {
      // Out of memory on some transcript, say: the thread lives on and the next pass tries again.
      log::warn(log::kAgent, std::string("对话收集中断: ") + failure.what());
    }
    if ((!captured.notes.empty() || captured.failed > 0) && c.emit) c.emit(kAgentCaptured, captured_json(captured));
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
