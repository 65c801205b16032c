#include "base/file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace scrivlane {
namespace {

class WriteZeroCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "write"; }
  std::string message(int) const override { return "failed to write whole buffer"; }
};

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() { close(); }

int UniqueFd::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

std::error_code UniqueFd::close() {
  if (fd_ < 0) return {};
  const int rc = ::close(release());
  return rc < 0 && errno != EINTR ? last_error() : std::error_code();
}

std::error_code last_error() { return {errno, std::system_category()}; }

UniqueFd open_file(const std::filesystem::path& path, int flags, unsigned mode) {
  int fd;
  do fd = ::open(path.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode));
  while (fd < 0 && errno == EINTR);
  return UniqueFd(fd);
}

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
      return last_error();
    }
    if (written == 0) return write_zero_error();
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

Result<std::string, std::error_code> read_file(const std::filesystem::path& path, std::size_t limit) {
  const UniqueFd fd = open_file(path, O_RDONLY);
  if (!fd) return Err{last_error()};
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return Err{last_error()};
  if (S_ISDIR(info.st_mode)) return Err{std::error_code(EISDIR, std::system_category())};
  if (static_cast<std::size_t>(info.st_size) > limit) return Err{std::error_code(EFBIG, std::system_category())};
  std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      // The file may have grown since fstat (or reports no size): keep reading in steps, within the limit.
      if (bytes.size() >= limit) break;
      bytes.resize(std::min(limit, bytes.size() + 65536));
    }
    const ssize_t got = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Err{last_error()};
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  return bytes;
}

}  // namespace scrivlane
