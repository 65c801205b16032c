#include "app/lib/fd_io.h"

#include <cerrno>
#include <climits>
#include <string>
#include <unistd.h>

namespace scrivlane {
namespace {

class WriteZeroCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "write"; }
  std::string message(int) const override { return "failed to write whole buffer"; }
};

}  // namespace

std::error_code write_zero_error() {
  static const WriteZeroCategory category;
  return {1, category};
}

std::error_code write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t chunk = bytes.size() < static_cast<std::size_t>(INT_MAX) ? bytes.size() : INT_MAX;
    const ssize_t written = ::write(fd, bytes.data(), chunk);
    if (written < 0) {
      if (errno == EINTR) continue;
      return {errno, std::system_category()};
    }
    if (written == 0) return write_zero_error();
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace scrivlane
