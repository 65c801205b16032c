#pragma once

#include <cstdint>

namespace scrivlane {

// A moment as the calendar reads at the fixed offset UTC+8: every date and time the application
// puts into a name (stored images, agent notes) uses this zone, never the machine's. Moments before
// 1970 count as 1970-01-01 00:00:00 UTC.
struct Utc8Time {
  int year = 1970;
  unsigned month = 1;
  unsigned day = 1;
  unsigned hour = 8;
  unsigned minute = 0;
  unsigned second = 0;
};

Utc8Time utc8_time(std::int64_t unix_seconds);

}  // namespace scrivlane
