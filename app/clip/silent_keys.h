#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace scrivlane::clip {

// Hosts or addresses that did not answer in time, not tried again for 30 s: a page's many requests
// to one unreachable host, and the next pages' to the same trackers, then cost the limit once instead
// of once each. Thread-safe.
class SilentKeys {
 public:
  bool silent(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto found = until_.find(key);
    return found != until_.end() && found->second > std::chrono::steady_clock::now();
  }
  void remember(const std::string& key) {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    std::erase_if(until_, [now](const auto& entry) { return entry.second <= now; });
    until_[key] = now + kSilentFor;
  }

 private:
  static constexpr std::chrono::seconds kSilentFor{30};
  std::mutex mutex_;
  std::map<std::string, std::chrono::steady_clock::time_point> until_;
};

}  // namespace scrivlane::clip
