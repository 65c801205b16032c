#pragma once

#include <atomic>
#include <utility>

#include "app/network/anon_id.h"
#include "app/network/endpoints.h"
#include "app/network/throttle.h"

namespace scrivlane::network {

// What the usage reports and the update check share for the life of the process.
struct NetworkState {
  explicit NetworkState(Endpoints configured) : endpoints(std::move(configured)) {}

  const Endpoints endpoints;
  ThrottleTable throttle;
  AnonIdCache anon_id;
  // The page's usage-statistics switch as it last said: while off, no report of any road is sent.
  std::atomic<bool> reports_allowed{true};
};

}  // namespace scrivlane::network
