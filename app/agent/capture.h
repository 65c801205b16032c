#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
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

// One pass over every transcript found, under the store's lock which the caller holds: a
// transcript outside the baseline that has grown beyond its recorded size and has been quiet for
// kQuietPeriod at `now` is converted, and its size recorded whether that worked or not. Answers the
// notes made, relative to the root, in the order made.
std::vector<std::filesystem::path> capture_pass(AgentStore& store, const std::filesystem::path& root,
                                                std::chrono::system_clock::time_point now);

// Converts the baseline once, ignoring sizes and quiet periods, and empties it; entries that are
// gone or not regular files are dropped. Answers the notes made, in baseline order.
std::vector<std::filesystem::path> import_legacy(const std::filesystem::path& root, AgentStore& store);

// The notes made, relative to the root, as the JSON array of texts that the event and
// agent_import_history carry (ill-formed UTF-8 as U+FFFD).
std::string notes_json(const std::vector<std::filesystem::path>& notes);

// What the capture thread works with.
struct Capture {
  SharedAgentStore store;
  CaptureSwitch* capture = nullptr;
  CaptureClock clock;
  EventSink emit;
};

inline constexpr const char* kAgentCaptured = "scrivlane://agent-captured";

// The thread's body; never returns. While the switch is off it waits; while on it sleeps
// kPassInterval, then makes a pass holding the store's lock, saves the store, and emits
// "scrivlane://agent-captured" with the notes made, if any.
[[noreturn]] void run_capture(const Capture& capture);

// Start-up: loads agent.json into `store`, sets the process's switch from it and starts the capture
// thread, detached so that it never holds the process back from exiting. Returns false when the
// thread could not be started.
bool start_capture(const SharedAgentStore& store, EventSink emit);

}  // namespace scrivlane::agent
