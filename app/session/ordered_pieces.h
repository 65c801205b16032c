#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace scrivlane::session {

// Writes pieces 0..count-1 with `write` on the worker pool and the calling thread, and hands each
// piece's output to `take` on the calling thread, in order, once it and every piece before it are
// written. At most `ahead` pieces are written and not yet taken, so the outputs held stay bounded
// however many pieces there are. `write` may run on any thread, several at once; one piece runs on the
// calling thread alone.
void write_pieces_in_order(std::size_t count, std::size_t ahead, const std::function<void(std::size_t, std::string&)>& write,
                           const std::function<void(std::size_t, std::string&)>& take);

}  // namespace scrivlane::session
