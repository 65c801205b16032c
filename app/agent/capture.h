#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/agent/store.h"
#include "app/command/command_table.h"

namespace scrivlane::agent {

// How long a transcript must go unmodified before it is captured, and the pause between passes.
inline constexpr std::chrono::seconds kQuietPeriod{90};
inline constexpr std::chrono::seconds kPassInterval{10};

// The capture switch. `enabled` mirrors the store's flag and is read without a lock; `tick` guards
// nothing but the thread's check-and-wait and the switch's signal, so no wake-up is lost. Nobody
// holds `tick` and the store's lock together.
struct CaptureSwitch {
  std::atomic<bool> enabled{false};
  std::mutex tick;
  std::condition_variable wake;
};

// The process's switch. Never destroyed: the capture thread may still wait on it while the process exits.
CaptureSwitch& capture_switch();

// Sets the flag and wakes the capture thread.
void set_capture(CaptureSwitch& capture, bool on);

// The time the thread lives by; tests pass one they move by hand.
struct CaptureClock {
  std::function<std::chrono::system_clock::time_point()> now;
  std::function<void(std::chrono::seconds)> sleep;
};
CaptureClock system_clock();

// How long a transcript whose note could not be written waits before a pass tries it again,
// unless it grows meanwhile.
inline constexpr std::chrono::seconds kRetryAfter{60};

// What a capture pass or the history import did: the notes made, relative to the root, in the
// order made, and how many transcripts failed to become notes for a reason of the file system
// (they are tried again later, never recorded as captured).
struct Captured {
  std::vector<std::filesystem::path> notes;
  std::size_t failed = 0;
};

// The capture thread's memory of transcripts whose note could not be written: the size they
// failed at and when a pass may try them again.
struct Failing {
  std::uint64_t size = 0;
  std::chrono::system_clock::time_point retry_at;
};
using FailingTranscripts = std::map<std::string, Failing>;

// One pass over every transcript found: a transcript outside the baseline that has grown beyond
// its recorded size and has been quiet for kQuietPeriod at `now` is converted. The folder walk and
// the conversions run without the store's lock, which is taken only to copy the store and to
// record each outcome. Its size is recorded only when its note was made. One that can make none as
// it stands (too few messages) is tried again once it grows. When the file system failed (the
// workspace cannot be written, a read failed or hung), the failure is logged and counted in
// `failed` the first time at that size, and the transcript is tried again at a pass kRetryAfter
// later, or once it grows.
Captured capture_pass(Shared<AgentStore>& store, const std::filesystem::path& root,
                      std::chrono::system_clock::time_point now, FailingTranscripts& failing);

// Converts the baseline once, ignoring sizes and quiet periods, without the store's lock during
// the conversions. Entries that are gone or not regular files are dropped; converted ones are
// recorded and leave the baseline; ones that can make no note as they stand leave it unrecorded
// (the capture thread takes them once they grow); ones whose note could not be written are
// logged, counted in `failed` and kept for a later import. Notes in baseline order.
Captured import_legacy(const std::filesystem::path& root, Shared<AgentStore>& store);

// {"notes":[…],"failed":n}: what the event and agent_import_history carry (ill-formed UTF-8 as U+FFFD).
std::string captured_json(const Captured& captured);

// What the capture thread works with.
struct Capture {
  SharedAgentStore store;
  CaptureSwitch* capture = nullptr;
  CaptureClock clock;
  EventSink emit;
};

inline constexpr const char* kAgentCaptured = "scrivlane://agent-captured";

// The thread's body; never returns. While the switch is off it waits; while on it sleeps
// kPassInterval, then makes a pass, saves the store, and emits "scrivlane://agent-captured" when
// the pass made notes or met new failures.
[[noreturn]] void run_capture(const Capture& capture);

// Start-up: loads agent.json into `store`, sets the process's switch from it and starts the capture
// thread, detached so that it never holds the process back from exiting. Returns false when the
// thread could not be started.
bool start_capture(const SharedAgentStore& store, EventSink emit);

}  // namespace scrivlane::agent
