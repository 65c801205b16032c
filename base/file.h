#pragma once

#include <cstddef>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

#include "base/result.h"

namespace scrivlane {

// Failures of our own that have no system error number. They compare with std::error_code:
// `error == FileError::NotRegular`.
enum class FileError {
  WriteZero = 1,  // "failed to write whole buffer"
  NotRegular,     // "not a regular file": a device, a pipe, a socket
  ChangedOnDisk,  // "changed on disk since it was read"
  ReadOnly,       // "read-only file"
  TimedOut,       // "no answer in time": a call given up on, which may still be waiting
  Gone,           // "no longer where it was": moved, removed, or its name now a link to elsewhere
};
std::error_code make_error_code(FileError error);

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
// An errno value as an error code.
std::error_code errno_code(int number);

// Whether a name or path holds a NUL byte, which no file name can: the system would see only the
// text before it, another name than the one asked for.
bool holds_nul(std::string_view text);

// open(2) with O_CLOEXEC, repeated while a signal interrupts it. A path holding a NUL byte is
// refused with EINVAL.
UniqueFd open_file(const std::filesystem::path& path, int flags, unsigned mode = 0);

// The error of a write call that wrote nothing: "failed to write whole buffer".
std::error_code write_zero_error();

// Writes all of `bytes` to the descriptor, at most 2^31 - 1 bytes per call, repeating calls that
// a signal interrupted. Returns the first error.
std::error_code write_all(int fd, std::string_view bytes);

// The whole content of a regular file. It is opened without blocking (a pipe without a writer,
// a device), and the opened descriptor, not the name, is checked: a folder is refused with EISDIR,
// anything else that is not a regular file with FileError::NotRegular, and a file larger than
// `limit` bytes, or one that grows past it while it is read, with EFBIG.
Result<std::string, std::error_code> read_file(const std::filesystem::path& path,
                                               std::size_t limit = std::numeric_limits<std::size_t>::max());

// Checks that the descriptor is a regular file (EISDIR for a folder, FileError::NotRegular for
// anything else) and clears the O_NONBLOCK it may have been opened with.
std::error_code expect_regular_file(int fd);

// read_file on a descriptor already open for reading (perhaps with O_NONBLOCK, which is cleared
// once it is known to be a regular file). Reads from the current offset.
Result<std::string, std::error_code> read_regular_file(int fd,
                                                       std::size_t limit = std::numeric_limits<std::size_t>::max());

// The flags read_file opens with: read only, no blocking on pipes and devices, no controlling terminal.
inline constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY;

}  // namespace scrivlane

template <>
struct std::is_error_code_enum<scrivlane::FileError> : std::true_type {};
