#pragma once

#include <cstddef>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

#include "base/result.h"

namespace scrivlane {

// Owns one file descriptor and closes it when it goes away, so early returns need no close of their own.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release();
  // Closes now and reports the close's own error (a write error the system deferred), except EINTR,
  // after which the descriptor is gone anyway.
  std::error_code close();

 private:
  int fd_ = -1;
};

// The calling thread's errno as an error code.
std::error_code last_error();

// open(2) with O_CLOEXEC, repeated while a signal interrupts it.
UniqueFd open_file(const std::filesystem::path& path, int flags, unsigned mode = 0);

// The error of a write call that wrote nothing: "failed to write whole buffer".
std::error_code write_zero_error();

// Writes all of `bytes` to the descriptor, at most 2^31 - 1 bytes per call, repeating calls that
// a signal interrupted. Returns the first error.
std::error_code write_all(int fd, std::string_view bytes);

// The whole content of a file. A folder is refused with EISDIR, a file larger than `limit` bytes
// with EFBIG before anything is read; a file that grows while it is read is read up to `limit`.
Result<std::string, std::error_code> read_file(const std::filesystem::path& path,
                                               std::size_t limit = std::numeric_limits<std::size_t>::max());

}  // namespace scrivlane
