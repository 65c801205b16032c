#include "base/document_file.h"

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "base/atomic_write.h"
#include "base/file.h"

namespace scrivlane {
namespace {

namespace fs = std::filesystem;

constexpr int kMaxLinks = 40;

std::int64_t nanoseconds(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

std::size_t content_hash(std::string_view bytes) { return std::hash<std::string_view>{}(bytes); }

FileStamp stamp_of(const struct stat& info, std::string_view bytes) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
          static_cast<std::int64_t>(info.st_size), nanoseconds(info.st_mtim), nanoseconds(info.st_ctim),
          content_hash(bytes)};
}

// `path` with a final link followed, link after link, to the name it ends at (which need not exist).
Result<fs::path, std::error_code> follow_links(fs::path path) {
  for (int links = 0;; ++links) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
      if (errno == ENOENT) return path;
      return Err{last_error()};
    }
    if (!S_ISLNK(info.st_mode)) return path;
    if (links == kMaxLinks) return Err{errno_code(ELOOP)};
    std::error_code error;
    const fs::path text = fs::read_symlink(path, error);
    if (error) return Err{error};
    path = text.is_absolute() ? text : path.parent_path() / text;
  }
}

// No write permission bit at all (as "chmod a-w" leaves it, which even a privileged process should
// respect), or none for us, or a read-only file system.
bool read_only(int dir, const std::string& name, const struct stat& info) {
  if ((info.st_mode & 0222) == 0) return true;
  return ::faccessat(dir, name.c_str(), W_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EROFS);
}

// Whether the file open as `fd`, whose state is `info`, holds other bytes than the stamp says. The
// state alone settles it when nothing changed; a touched or rewritten file of the same size is read
// and compared. A file that cannot be read back counts as changed: nothing is overwritten unseen.
bool changed_since(const FileStamp& expected, int fd, const struct stat& info) {
  const FileStamp now = stamp_of(info, {});
  if (now.device == expected.device && now.inode == expected.inode && now.size == expected.size &&
      now.modified_ns == expected.modified_ns && now.changed_ns == expected.changed_ns) {
    return false;
  }
  if (now.size != expected.size) return true;
  const auto bytes = read_regular_file(fd, static_cast<std::size_t>(info.st_size));
  return !bytes || content_hash(*bytes) != expected.content_hash;
}

}  // namespace

Result<DocumentRead, std::error_code> read_document(const fs::path& path, std::size_t limit) {
  const UniqueFd fd = open_file(path, kReadFlags);
  if (!fd) return Err{last_error()};
  // The state before reading: a change made while the file is read then shows at the next save.
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return Err{last_error()};
  auto bytes = read_regular_file(fd.get(), limit);
  if (!bytes) return Err{bytes.error()};
  FileStamp stamp = stamp_of(info, *bytes);
  return DocumentRead{std::move(*bytes), stamp};
}

bool document_changed(const fs::path& path, const FileStamp& expected) {
  const UniqueFd fd = open_file(path, kReadFlags);
  if (!fd) return false;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  return changed_since(expected, fd.get(), info);
}

Result<FileStamp, std::error_code> save_document(const fs::path& path, std::string_view bytes,
                                                 const FileStamp* expected) {
  const auto target = follow_links(path);
  if (!target) return Err{target.error()};
  const fs::path parent = target->parent_path();
  const UniqueFd dir = open_file(parent.empty() ? fs::path(".") : parent, O_PATH | O_DIRECTORY);
  if (!dir) return Err{last_error()};
  const std::string name = target->filename().native();

  std::optional<struct stat> existing;
  const UniqueFd current(::openat(dir.get(), name.c_str(), kReadFlags | O_NOFOLLOW | O_CLOEXEC));
  if (current) {
    struct stat info {};
    if (::fstat(current.get(), &info) != 0) return Err{last_error()};
    existing = info;
  } else if (errno != ENOENT) {
    return Err{last_error()};
  }

  std::error_code error;
  if (existing) {
    if (S_ISDIR(existing->st_mode)) return Err{errno_code(EISDIR)};
    if (!S_ISREG(existing->st_mode)) return Err{std::error_code(FileError::NotRegular)};
    if (read_only(dir.get(), name, *existing)) return Err{std::error_code(FileError::ReadOnly)};
    if (expected && changed_since(*expected, current.get(), *existing)) {
      return Err{std::error_code(FileError::ChangedOnDisk)};
    }
    const KeptAttributes keep{existing->st_mode, existing->st_uid, existing->st_gid};
    error = existing->st_nlink > 1 ? write_in_place_at(dir.get(), name, bytes, keep)
                                   : write_atomic_at(dir.get(), name, bytes, &keep);
  } else {
    error = write_atomic_at(dir.get(), name, bytes);
  }
  if (error == std::errc::read_only_file_system) return Err{std::error_code(FileError::ReadOnly)};
  if (error) return Err{error};

  remove_stale_temp_siblings(dir.get(), name);
  struct stat written {};
  if (::fstatat(dir.get(), name.c_str(), &written, AT_SYMLINK_NOFOLLOW) == 0) return stamp_of(written, bytes);
  // Saved, but its state unknown: the size and content then decide at the next save.
  FileStamp stamp;
  stamp.size = static_cast<std::int64_t>(bytes.size());
  stamp.content_hash = content_hash(bytes);
  return stamp;
}

}  // namespace scrivlane
