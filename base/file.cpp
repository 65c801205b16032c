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

class FileErrorCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "file"; }
  std::string message(int code) const override {
    switch (static_cast<FileError>(code)) {
      case FileError::WriteZero: return "failed to write whole buffer";
      case FileError::NotRegular: return "not a regular file";
      case FileError::ChangedOnDisk: return "changed on disk since it was read";
      case FileError::ReadOnly: return "read-only file";
      case FileError::TimedOut: return "no answer in time";
      case FileError::Gone: return "no longer where it was";
    }
    return "file error";
  }
};

}  // namespace

std::error_code make_error_code(FileError error) {
  static const FileErrorCategory category;
  return {static_cast<int>(error), category};
}

bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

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

std::error_code last_error() { return errno_code(errno); }

std::error_code errno_code(int number) { return {number, std::system_category()}; }

UniqueFd open_file(const std::filesystem::path& path, int flags, unsigned mode) {
  if (holds_nul(path.native())) {
    errno = EINVAL;
    return UniqueFd();
  }
  int fd;
  do fd = ::open(path.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode));
  while (fd < 0 && errno == EINTR);
  return UniqueFd(fd);
}

std::error_code write_zero_error() { return FileError::WriteZero; }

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
  const UniqueFd fd = open_file(path, kReadFlags);
  if (!fd) return Err{last_error()};
  return read_regular_file(fd.get(), limit);
}

std::error_code expect_regular_file(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return last_error();
  if (S_ISDIR(info.st_mode)) return errno_code(EISDIR);
  if (!S_ISREG(info.st_mode)) return FileError::NotRegular;
  // Opened without blocking only so that a pipe or device could not hold up the open; a regular
  // file reads as usual.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) return last_error();
  return {};
}

Result<std::string, std::error_code> read_regular_file(int fd, std::size_t limit) {
  if (const std::error_code error = expect_regular_file(fd)) return Err{error};
  struct stat info {};
  if (::fstat(fd, &info) != 0) return Err{last_error()};
  if (static_cast<std::size_t>(info.st_size) > limit) return Err{errno_code(EFBIG)};
  // One byte more than the limit can hold tells a file that grew past it from one that reached it.
  const std::size_t cap = limit == std::numeric_limits<std::size_t>::max() ? limit : limit + 1;
  std::string bytes;
  // Room for the read that finds the end, so that a file of the size fstat gave is never moved to a
  // buffer twice its size.
  bytes.reserve(std::min(cap, static_cast<std::size_t>(info.st_size) + 65536));
  bytes.resize(static_cast<std::size_t>(info.st_size));
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      // The file may have grown since fstat (or reports no size): keep reading in steps, within the cap.
      if (bytes.size() >= cap) break;
      bytes.resize(std::min(cap, bytes.size() + 65536));
    }
    const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Err{last_error()};
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled > limit) return Err{errno_code(EFBIG)};
  bytes.resize(filled);
  return bytes;
}

}  // namespace scrivlane
