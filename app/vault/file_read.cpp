/*
 * Reads a whole file through a raw descriptor. It sizes the buffer from fstat, refuses directories
 * and files over the limit, then reads to end of file. It retries on EINTR and keeps filling, up
 * to the limit, if the file grew.
 */
#include "app/vault/file_read.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace scrivlane::vault {

Result<std::string, std::error_code> read_whole_file(const std::filesystem::path& path, std::size_t limit) {
  // Reads errno when called, so it is used only right after the call that failed.
  const auto fail = [] { return Err{std::error_code(errno, std::system_category())}; };
  int fd;
  do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail();
  struct stat info {};
  std::string bytes;
  if (::fstat(fd, &info) != 0) {
    // errno is saved before close, which could overwrite it.
    const int error = errno;
    ::close(fd);
    return Err{std::error_code(error, std::system_category())};
  }
  // With a limit of 100 and a size of 150, this fails with EFBIG before any read.
  if (S_ISDIR(info.st_mode) || static_cast<std::size_t>(info.st_size) > limit) {
    ::close(fd);
    return Err{std::error_code(S_ISDIR(info.st_mode) ? EISDIR : EFBIG, std::system_category())};
  }
  bytes.resize(static_cast<std::size_t>(info.st_size));
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      // The file may have grown since fstat: keep reading in steps, within the limit.
      if (bytes.size() >= limit) break;
      // Grows by 64 KiB steps, never past the limit. With a limit of 100 and a stat size of 80,
      // the buffer goes to 100 after 80 bytes, and the loop stops there, leaving any further bytes
      // unread.
      bytes.resize(std::min(limit, bytes.size() + 65536));
    }
    const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      ::close(fd);
      return Err{std::error_code(error, std::system_category())};
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  ::close(fd);
  // Trims to the bytes actually read, which covers a file that shrank after fstat.
  bytes.resize(filled);
  return bytes;
}

}  // namespace scrivlane::vault
