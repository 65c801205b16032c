#include "base/document_file.h"

#include <cerrno>
#include <cstdio>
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
          content_hash(bytes), {}};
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

// Whether a missing name is why a call failed: the file or one of its folders is not there.
bool missing(const std::error_code& error) {
  return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

// Whether `path` now leads to another place than the stamp's target.
bool leads_elsewhere(const fs::path& target, const FileStamp& expected) {
  return !expected.target.empty() && target != expected.target;
}

// Whether the file open as `fd` holds other bytes than the stamp says, its size and bytes compared
// whatever its state says: a swap changes the change time of the file it takes out of the way, and
// a write of the same size within the clock's tick leaves the state as it was.
bool other_bytes(const FileStamp& expected, int fd, const struct stat& info) {
  if (static_cast<std::int64_t>(info.st_size) != expected.size) return true;
  if (::lseek(fd, 0, SEEK_SET) < 0) return true;
  const auto bytes = read_regular_file(fd, static_cast<std::size_t>(info.st_size));
  return !bytes || content_hash(*bytes) != expected.content_hash;
}

// Renames `from` to a free name beside `name` ("{stem} 2{.ext}", then 3, ...), never over a file.
void keep_beside(int dir, const std::string& from, const std::string& name) {
  const std::size_t dot = name.rfind('.');
  const bool has_ext = dot != std::string::npos && dot > 0;
  const std::string stem = has_ext ? name.substr(0, dot) : name;
  const std::string ext = has_ext ? name.substr(dot) : "";
  for (unsigned n = 2; n < 10'000; ++n) {
    const std::string free = stem + " " + std::to_string(n) + ext;
    if (::renameat2(dir, from.c_str(), dir, free.c_str(), RENAME_NOREPLACE) == 0 || errno != EEXIST) return;
  }
}

// Puts the written temporary file `tmp` in place of `name`. With `expected`, the file it replaced
// must be the one the stamp describes; another program's file is put back, our file removed, and
// ChangedOnDisk returned; otherwise it stays open as `replaced`, still named `tmp`, for a last look
// (keep_replaced). A file system that cannot swap gets a plain rename.
std::error_code swap_into_place(int dir, const std::string& tmp, const std::string& name, const FileStamp* expected,
                                UniqueFd& replaced) {
  if (::renameat2(dir, tmp.c_str(), dir, name.c_str(), RENAME_EXCHANGE) != 0) {
    const std::error_code error = last_error();
    if (missing(error) && expected != nullptr) {
      ::unlinkat(dir, tmp.c_str(), 0);
      return std::error_code(FileError::Gone);
    }
    if (missing(error) || error == std::errc::invalid_argument || error == std::errc::function_not_supported ||
        error == std::errc::operation_not_supported) {
      if (::renameat(dir, tmp.c_str(), dir, name.c_str()) == 0) return {};
    }
    const std::error_code failed = last_error();
    ::unlinkat(dir, tmp.c_str(), 0);
    return failed;
  }
  // `tmp` now names the file that was in place.
  if (expected != nullptr) {
    UniqueFd old(::openat(dir, tmp.c_str(), kReadFlags | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    const bool regular = old && ::fstat(old.get(), &info) == 0 && S_ISREG(info.st_mode);
    if (regular && other_bytes(*expected, old.get(), info)) {
      if (::renameat2(dir, tmp.c_str(), dir, name.c_str(), RENAME_EXCHANGE) == 0) ::unlinkat(dir, tmp.c_str(), 0);
      else keep_beside(dir, tmp, name);
      return std::error_code(FileError::ChangedOnDisk);
    }
    if (regular) {
      replaced = std::move(old);
      return {};
    }
  }
  ::unlinkat(dir, tmp.c_str(), 0);
  return {};
}

// The last look at the file a swap replaced, open as `replaced` and still named `tmp`: a writer that
// found it by its name before the swap writes into it. Bytes of theirs that landed by now keep it
// beside the note under a free name, and the save reports the conflict; otherwise it goes.
std::error_code keep_replaced(int dir, const std::string& tmp, const std::string& name, const FileStamp& expected,
                              const UniqueFd& replaced) {
  struct stat last {};
  if (::fstat(replaced.get(), &last) == 0 && other_bytes(expected, replaced.get(), last)) {
    keep_beside(dir, tmp, name);
    return std::error_code(FileError::ChangedOnDisk);
  }
  ::unlinkat(dir, tmp.c_str(), 0);
  return {};
}

// A save's failure as the caller sees it: a read-only file system refuses like a read-only file.
std::error_code save_refusal(std::error_code error) {
  return error == std::errc::read_only_file_system ? std::error_code(FileError::ReadOnly) : error;
}

std::function<void()>& save_hook() {
  static std::function<void()> hook;
  return hook;
}

}  // namespace

Result<DocumentRead, std::error_code> read_document(const fs::path& path, std::size_t limit) {
  const auto target = follow_links(path);
  if (!target) return Err{target.error()};
  // The place the name led to, opened without following a link put there since.
  const UniqueFd fd = open_file(*target, kReadFlags | O_NOFOLLOW);
  if (!fd) return Err{errno == ELOOP ? std::error_code(FileError::Gone) : last_error()};
  // The state before reading: a change made while the file is read then shows at the next save.
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return Err{last_error()};
  auto bytes = read_regular_file(fd.get(), limit);
  if (!bytes) return Err{bytes.error()};
  FileStamp stamp = stamp_of(info, *bytes);
  stamp.target = *target;
  return DocumentRead{std::move(*bytes), stamp};
}

DiskChange document_change(const fs::path& path, const FileStamp& expected) {
  const auto target = follow_links(path);
  if (!target) return missing(target.error()) ? DiskChange::Gone : DiskChange::None;
  if (leads_elsewhere(*target, expected)) return DiskChange::Gone;
  const UniqueFd fd = open_file(*target, kReadFlags | O_NOFOLLOW);
  if (!fd) return missing(last_error()) || errno == ELOOP ? DiskChange::Gone : DiskChange::None;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return DiskChange::None;
  return changed_since(expected, fd.get(), info) ? DiskChange::Changed : DiskChange::None;
}

Result<FileStamp, std::error_code> save_document(const fs::path& path, std::string_view bytes,
                                                 const FileStamp* expected, bool overwrite) {
  auto target = follow_links(path);
  if (!target) return Err{target.error()};
  // A name that now leads elsewhere is no way to the file: refused, or replaced itself on overwrite.
  if (expected != nullptr && leads_elsewhere(*target, *expected)) {
    if (!overwrite) return Err{std::error_code(FileError::Gone)};
    target = path;
  }
  const fs::path parent = target->parent_path().empty() ? fs::path(".") : target->parent_path();
  UniqueFd dir = open_file(parent, O_PATH | O_DIRECTORY);
  if (!dir && expected != nullptr && missing(last_error())) {
    if (!overwrite) return Err{std::error_code(FileError::Gone)};
    std::error_code made;
    fs::create_directories(parent, made);
    if (made) return Err{made};
    dir = open_file(parent, O_PATH | O_DIRECTORY);
  }
  if (!dir) return Err{last_error()};
  const std::string name = target->filename().native();
  const FileStamp* check = overwrite ? nullptr : expected;

  std::optional<struct stat> existing;
  UniqueFd current(::openat(dir.get(), name.c_str(), kReadFlags | O_NOFOLLOW | O_CLOEXEC));
  if (current) {
    struct stat info {};
    if (::fstat(current.get(), &info) != 0) return Err{last_error()};
    existing = info;
  } else if (errno == ELOOP && expected != nullptr && !overwrite) {
    return Err{std::error_code(FileError::Gone)};
  } else if (errno != ENOENT && errno != ELOOP) {
    return Err{last_error()};
  } else if (check != nullptr) {
    return Err{std::error_code(FileError::Gone)};
  }

  std::error_code error;
  // The file whose bytes are ours once written: its own state is the stamp, whatever the name
  // leads to by then (another program may rename its file over ours right after the swap).
  struct stat written {};
  bool known = false;
  if (existing && S_ISREG(existing->st_mode) && existing->st_nlink > 1) {
    if (read_only(dir.get(), name, *existing)) return Err{std::error_code(FileError::ReadOnly)};
    if (check != nullptr && changed_since(*check, current.get(), *existing)) {
      return Err{std::error_code(FileError::ChangedOnDisk)};
    }
    const KeptAttributes keep{existing->st_mode, existing->st_uid, existing->st_gid};
    // The last look, just before the bytes are rewritten (the copy took a while): the bytes decide.
    const auto unchanged = [check](int fd) {
      struct stat now {};
      if (check != nullptr && (::fstat(fd, &now) != 0 || other_bytes(*check, fd, now))) {
        return std::error_code(FileError::ChangedOnDisk);
      }
      if (const auto& hook = save_hook(); hook) hook();
      return std::error_code();
    };
    // No descriptor of ours may stay open while the file is rewritten: the rewrite holds off every
    // other opener only while no one else has the file open.
    current.close();
    error = write_in_place_at(dir.get(), name, bytes, keep, unchanged, &written);
    known = !error && written.st_ino != 0;
  } else {
    std::optional<KeptAttributes> keep;
    if (existing) {
      if (S_ISDIR(existing->st_mode)) return Err{errno_code(EISDIR)};
      if (!S_ISREG(existing->st_mode)) return Err{std::error_code(FileError::NotRegular)};
      if (read_only(dir.get(), name, *existing)) return Err{std::error_code(FileError::ReadOnly)};
      if (check != nullptr && changed_since(*check, current.get(), *existing)) {
        return Err{std::error_code(FileError::ChangedOnDisk)};
      }
      keep = KeptAttributes{existing->st_mode, existing->st_uid, existing->st_gid};
    }
    const auto tmp = write_new_temp_at(dir.get(), name, bytes, keep ? &*keep : nullptr);
    if (!tmp) return Err{save_refusal(tmp.error())};
    const UniqueFd ours(::openat(dir.get(), tmp->c_str(), kReadFlags | O_NOFOLLOW | O_CLOEXEC));
    UniqueFd replaced;
    error = swap_into_place(dir.get(), *tmp, name, existing ? check : nullptr, replaced);
    if (const auto& hook = save_hook(); hook && !error) hook();
    if (!error && replaced) error = keep_replaced(dir.get(), *tmp, name, *check, replaced);
    known = !error && ours && ::fstat(ours.get(), &written) == 0;
  }
  if (error) return Err{save_refusal(error)};

  remove_stale_temp_siblings(dir.get(), name);
  FileStamp stamp;
  if (known) {
    stamp = stamp_of(written, bytes);
  } else {
    // Saved, but its state unknown: the size and content then decide at the next save.
    stamp.size = static_cast<std::int64_t>(bytes.size());
    stamp.content_hash = content_hash(bytes);
  }
  stamp.target = *target;
  return stamp;
}

void set_save_hook(std::function<void()> hook) { save_hook() = std::move(hook); }

}  // namespace scrivlane
