/*
 * Admits an event when its name has no stored instant or the stored one is at least
 * kThrottleWindow old, then stores now.
 */
#include "app/network/throttle.h"

namespace scrivlane::network {

bool report_admits(ThrottleTable& table, std::string_view event, std::chrono::steady_clock::time_point now) {
  auto last = table.lock();
  const auto found = last->find(std::string(event));
  if (found != last->end() && now - found->second < kThrottleWindow) return false;
  last->insert_or_assign(std::string(event), now);
  return true;
}

}  // namespace scrivlane::network
