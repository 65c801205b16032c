#include "base/atomic_write.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base/file.h"

namespace scrivlane {
namespace {

// Flushes the file down to stable storage, drive cache included where the system offers that.
std::error_code full_sync(int fd) {
  int rc;
#ifdef F_FULLFSYNC
  do rc = ::fcntl(fd, F_FULLFSYNC);
  while (rc < 0 && errno == EINTR);
#else
  do rc = ::fsync(fd);
  while (rc < 0 && errno == EINTR);
#endif
  return rc < 0 ? last_error() : std::error_code();
}

// Creates the temporary file, lets `fill` write into it, then syncs, closes and renames it over the
// target. Any failure after creation removes the temporary file and returns the first error.
template <class Fill>
std::error_code replace_via_temp(const std::filesystem::path& target, Fill&& fill, mode_t mode = 0666) {
  const std::filesystem::path tmp = temp_sibling_path(target);
  UniqueFd fd = open_file(tmp, O_WRONLY | O_CREAT | O_TRUNC, mode);
  if (!fd) return last_error();
  // A mode narrower than the default is set exactly, whatever the umask took away or left.
  std::error_code error = mode != 0666 && ::fchmod(fd.get(), mode) < 0 ? last_error() : std::error_code();
  if (!error) error = fill(fd.get());
  if (!error) error = full_sync(fd.get());
  const std::error_code closed = fd.close();
  if (!error) error = closed;
  if (!error && ::rename(tmp.c_str(), target.c_str()) < 0) error = last_error();
  if (error) ::unlink(tmp.c_str());
  return error;
}

}  // namespace

std::filesystem::path temp_sibling_path(const std::filesystem::path& target) {
  static std::atomic<std::uint64_t> counter{0};
  const std::uint64_t n = counter.fetch_add(1, std::memory_order_relaxed);
  std::string name = ".";
  const std::filesystem::path file_name = target.filename();
  if (!file_name.empty() && file_name != "." && file_name != "..") name += file_name.string();
  name += ".scrivlane-tmp-" + std::to_string(::getpid()) + "-" + std::to_string(n);
  std::filesystem::path tmp = target;
  tmp.replace_filename(name);
  return tmp;
}

std::error_code write_atomic(const std::filesystem::path& target, std::string_view bytes) {
  return replace_via_temp(target, [&](int fd) { return write_all(fd, bytes); });
}

std::error_code write_atomic(const std::filesystem::path& target, std::span<const std::string_view> pieces) {
  return replace_via_temp(target, [&](int fd) {
    for (const std::string_view piece : pieces) {
      if (auto e = write_all(fd, piece)) return e;
    }
    return std::error_code();
  });
}

std::error_code write_atomic_owner_only(const std::filesystem::path& target, std::string_view bytes) {
  return replace_via_temp(target, [&](int fd) { return write_all(fd, bytes); }, 0600);
}

std::error_code copy_atomic(const std::filesystem::path& source, const std::filesystem::path& target) {
  const UniqueFd in = open_file(source, O_RDONLY);
  if (!in) return last_error();
  return replace_via_temp(target, [&](int out) -> std::error_code {
    char buffer[8192];
    for (;;) {
      const ssize_t got = ::read(in.get(), buffer, sizeof buffer);
      if (got < 0) {
        if (errno == EINTR) continue;
        return last_error();
      }
      if (got == 0) return {};
      if (auto e = write_all(out, std::string_view(buffer, static_cast<std::size_t>(got)))) return e;
    }
  });
}

}  // namespace scrivlane
