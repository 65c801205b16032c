/*
 * Converts Unix seconds to UTC+8 calendar fields by shifting the moment eight hours and splitting
 * it with std::chrono civil-date arithmetic.
 */
#include "base/utc8_time.h"

#include <algorithm>
#include <chrono>

namespace scrivlane {

Utc8Time utc8_time(std::int64_t unix_seconds) {
  using namespace std::chrono;
  constexpr std::int64_t kOffset = 8 * 3600;
  // Negative input clamps to zero; e.g. 0 becomes 28800 seconds, which reads 1970-01-01 08:00:00.
  const sys_seconds moment{seconds(std::max<std::int64_t>(unix_seconds, 0) + kOffset)};
  const sys_days day = floor<days>(moment);
  const year_month_day date{day};
  const hh_mm_ss time{moment - day};
  return {static_cast<int>(date.year()),        static_cast<unsigned>(date.month()),
          static_cast<unsigned>(date.day()),    static_cast<unsigned>(time.hours().count()),
          static_cast<unsigned>(time.minutes().count()), static_cast<unsigned>(time.seconds().count())};
}

}  // namespace scrivlane
