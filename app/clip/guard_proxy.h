#pragma once

#include <cstddef>
#include <string>

#include "app/clip/public_address.h"
#include "base/result.h"

namespace scrivlane::clip {

// A forward HTTP proxy on 127.0.0.1 through which the probe windows' network traffic goes. It
// resolves every host itself and connects only to the public addresses it checked, so a name, a
// redirect, a later navigation or a subresource that leads to this machine or the local network is
// refused where the connection is made (403), whatever the name looked like. A host without an address,
// or one that does not take the connection within 2 s (one that drops the packets), gets no answer: the
// connection closes, so what a page cannot fetch fails fast; such an address is not tried again for
// 30 s. A client that leaves while the proxy is still connecting for it frees its place at once.
//
// Connections served at once; more wait in the listen queue, so a page that opens many cannot
// start a thread for each.
inline constexpr std::ptrdiff_t kMaxProxyConnections = 64;

// Starts a proxy that runs for the life of the process; answers "http://127.0.0.1:{port}".
Result<std::string, std::string> start_guard_proxy(const HostOverrides& overrides,
                                                   std::ptrdiff_t max_connections = kMaxProxyConnections);

// The probe windows' one proxy, started on first use; later calls answer it whatever they pass.
Result<std::string, std::string> guard_proxy_uri(const HostOverrides& overrides);

}  // namespace scrivlane::clip
