#include "base/atomic_write.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "base/file.h"

namespace scrivlane {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTempMark = ".scrivlane-tmp-";
// The bytes of the file name a temporary name keeps: what NAME_MAX leaves after the dot, the mark,
// the largest process id (10 digits), the hyphen and the largest counter (20 digits). A longer file
// name is cut, so that a file whose own name is near the limit can still be written.
constexpr std::size_t kTempNameRoom = NAME_MAX - 1 - kTempMark.size() - 10 - 1 - 20;
static_assert(kTempNameRoom == 208);
// A temporary file this old belongs to no write still running, whatever process has its id now.
constexpr std::time_t kStaleAfterSeconds = 3600;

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

// How the temporary file is made: its mode, whether that mode is set exactly (the umask ignored),
// and the attributes of a replaced file it takes over.
struct NewFile {
  mode_t mode = 0666;
  bool exact = false;
  const KeptAttributes* keep = nullptr;
  bool exclusive = false;  // fail rather than take over a file already at the temporary name
};

NewFile kept(const KeptAttributes* keep) {
  return keep ? NewFile{static_cast<mode_t>(keep->mode & 07777), true, keep} : NewFile{};
}

// The owner first: changing it clears the set-id bits that the mode then puts back.
std::error_code set_attributes(int fd, const NewFile& file) {
  if (file.keep) {
    struct stat own {};
    if (::fstat(fd, &own) != 0) return last_error();
    const uid_t owner = file.keep->owner;
    const gid_t group = file.keep->group;
    if ((own.st_uid != owner || own.st_gid != group) && ::fchown(fd, owner, group) < 0) {
      // Only a privileged process may give a file away; the group alone may still be ours to set.
      if (errno != EPERM) return last_error();
      if (own.st_gid != group && ::fchown(fd, static_cast<uid_t>(-1), group) < 0 && errno != EPERM) return last_error();
    }
  }
  if (file.exact && ::fchmod(fd, file.mode) < 0) return last_error();
  return {};
}

// Creates a temporary sibling of `name` in `dir`, lets `fill` write into it, syncs and closes it.
// Answers its name; after a failure nothing is left of it.
template <class Fill>
Result<std::string, std::error_code> write_temp(int dir, const std::string& name, Fill&& fill, const NewFile& file) {
  std::string tmp = temp_sibling_name(name);
  int raw;
  const int create = file.exclusive ? O_CREAT | O_EXCL : O_CREAT | O_TRUNC;
  do raw = ::openat(dir, tmp.c_str(), O_WRONLY | create | O_NOFOLLOW | O_CLOEXEC, file.mode);
  while (raw < 0 && errno == EINTR);
  UniqueFd fd(raw);
  if (!fd) return Err{last_error()};
  std::error_code error = set_attributes(fd.get(), file);
  if (!error) error = fill(fd.get());
  if (!error) error = full_sync(fd.get());
  const std::error_code closed = fd.close();
  if (!error) error = closed;
  if (error) {
    ::unlinkat(dir, tmp.c_str(), 0);
    return Err{error};
  }
  return tmp;
}

// Writes the temporary file and renames it over `name`. Any failure removes the temporary file and
// returns the first error.
template <class Fill>
std::error_code replace_via_temp(int dir, const std::string& name, Fill&& fill, const NewFile& file) {
  const auto tmp = write_temp(dir, name, fill, file);
  if (!tmp) return tmp.error();
  if (::renameat(dir, tmp->c_str(), dir, name.c_str()) < 0) {
    const std::error_code error = last_error();
    ::unlinkat(dir, tmp->c_str(), 0);
    return error;
  }
  return {};
}

template <class Fill>
std::error_code replace_path_via_temp(const fs::path& target, Fill&& fill, const NewFile& file) {
  const fs::path parent = target.parent_path();
  const UniqueFd dir = open_file(parent.empty() ? fs::path(".") : parent, O_PATH | O_DIRECTORY);
  if (!dir) return last_error();
  return replace_via_temp(dir.get(), target.filename().native(), fill, file);
}

auto bytes_writer(std::string_view bytes) {
  return [bytes](int fd) { return write_all(fd, bytes); };
}

// The part of `file_name` a temporary name holds: all of it, or, when longer than kTempNameRoom,
// its start cut back to a UTF-8 character boundary, "~" and 8 hex digits of a hash of the whole
// name, so that two long names with the same start keep temporary names of their own (a save's
// removal of stale ones must not take another file's).
std::string temp_name_part(std::string_view file_name) {
  if (file_name.size() <= kTempNameRoom) return std::string(file_name);
  std::uint32_t hash = 2166136261u;  // FNV-1a
  for (const char c : file_name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08x", hash);
  std::size_t cut = kTempNameRoom - 9;
  while (cut > 0 && (static_cast<unsigned char>(file_name[cut]) & 0xC0) == 0x80) --cut;
  return std::string(file_name.substr(0, cut)) + "~" + digits;
}

// The process id in the name after the mark: digits, a hyphen, digits, and nothing else.
std::optional<pid_t> writer_after_mark(std::string_view rest) {
  pid_t pid = 0;
  const auto [dash, pid_error] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
  if (pid_error != std::errc() || dash == rest.data() + rest.size() || *dash != '-') return std::nullopt;
  std::uint64_t counter = 0;
  const auto [end, counter_error] = std::from_chars(dash + 1, rest.data() + rest.size(), counter);
  if (counter_error != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
  return pid;
}

// The process id in a temporary sibling's name when `entry` is one of `name`'s.
std::optional<pid_t> temp_owner(std::string_view entry, std::string_view name) {
  const std::string prefix = "." + temp_name_part(name) + std::string(kTempMark);
  if (!entry.starts_with(prefix)) return std::nullopt;
  return writer_after_mark(entry.substr(prefix.size()));
}

// The process id in `entry` when it is a temporary sibling of any name.
std::optional<pid_t> any_temp_owner(std::string_view entry) {
  const std::size_t mark = entry.rfind(kTempMark);
  if (!entry.starts_with('.') || mark == std::string_view::npos || mark == 0) return std::nullopt;
  return writer_after_mark(entry.substr(mark + kTempMark.size()));
}

bool process_ended(pid_t pid) {
  return pid <= 0 || (::kill(pid, 0) < 0 && errno == ESRCH);
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

std::string temp_sibling_name(const std::string& file_name) {
  static std::atomic<std::uint64_t> counter{0};
  const std::uint64_t n = counter.fetch_add(1, std::memory_order_relaxed);
  std::string name = ".";
  if (!file_name.empty() && file_name != "." && file_name != "..") name += temp_name_part(file_name);
  name += std::string(kTempMark) + std::to_string(::getpid()) + "-" + std::to_string(n);
  return name;
}

fs::path temp_sibling_path(const fs::path& target) {
  fs::path tmp = target;
  tmp.replace_filename(temp_sibling_name(target.filename().native()));
  return tmp;
}

std::error_code write_atomic(const fs::path& target, std::string_view bytes) {
  return replace_path_via_temp(target, bytes_writer(bytes), NewFile{});
}

std::error_code write_atomic(const fs::path& target, std::span<const std::string_view> pieces) {
  const auto write_pieces = [pieces](int fd) {
    for (const std::string_view piece : pieces) {
      if (auto e = write_all(fd, piece)) return e;
    }
    return std::error_code();
  };
  return replace_path_via_temp(target, write_pieces, NewFile{});
}

std::error_code write_atomic_owner_only(const fs::path& target, std::string_view bytes) {
  return replace_path_via_temp(target, bytes_writer(bytes), NewFile{0600, true, nullptr});
}

std::error_code copy_atomic(const fs::path& source, const fs::path& target) {
  // A pipe or a device as the source would hold the copy up for ever, or never end it.
  const UniqueFd in = open_file(source, kReadFlags);
  if (!in) return last_error();
  if (const std::error_code error = expect_regular_file(in.get())) return error;
  const auto copy = [&](int out) -> std::error_code {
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
  };
  return replace_path_via_temp(target, copy, NewFile{});
}

Result<std::string, std::error_code> write_new_temp_at(int dir, const std::string& name, std::string_view bytes,
                                                       const KeptAttributes* keep) {
  NewFile file = kept(keep);
  file.exclusive = true;
  return write_temp(dir, name, bytes_writer(bytes), file);
}

std::error_code write_atomic_at(int dir, const std::string& name, std::string_view bytes, const KeptAttributes* keep) {
  return replace_via_temp(dir, name, bytes_writer(bytes), kept(keep));
}

namespace {

// A write lease on an open file: while it is held, another program's open of the file (or its
// truncation by name) waits until it is returned, so that nothing lands between our last look and
// our bytes. The system gives one only while no one else has the file open at all, and only to the
// file's owner. Its break is not signalled to us: the owner is cleared at once, and the signal of a
// break in the moment before is one that is ignored unless handled.
struct WriteLease {
  int fd = -1;
  int refused = 0;  // errno when it was not given: EAGAIN while someone else has the file open

  explicit WriteLease(int file) {
    ::fcntl(file, F_SETSIG, SIGURG);
    if (::fcntl(file, F_SETLEASE, F_WRLCK) == 0) {
      fd = file;
      ::fcntl(file, F_SETOWN, 0);
    } else {
      refused = errno;
    }
  }
  WriteLease(const WriteLease&) = delete;
  WriteLease& operator=(const WriteLease&) = delete;
  ~WriteLease() { release(); }
  void release() {
    if (fd >= 0) ::fcntl(std::exchange(fd, -1), F_SETLEASE, F_UNLCK);
  }
};

// Whether anyone has the file open as `fd` for writing (while no descriptor of ours does): a read
// lease is refused then. False where the system gives no leases.
bool open_for_writing(int fd) {
  UniqueFd probe(::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!probe) return false;
  ::fcntl(probe.get(), F_SETSIG, SIGURG);
  if (::fcntl(probe.get(), F_SETLEASE, F_RDLCK) == 0) {
    ::fcntl(probe.get(), F_SETLEASE, F_UNLCK);
    return false;
  }
  return errno == EAGAIN;
}

// Opens `name` in `dir` to rewrite it, for reading too where we may.
UniqueFd open_to_rewrite(int dir, const std::string& name, bool& readable) {
  int raw;
  do raw = ::openat(dir, name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  while (raw < 0 && errno == EINTR);
  readable = raw >= 0 || errno != EACCES;
  if (raw < 0 && errno == EACCES) {
    do raw = ::openat(dir, name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    while (raw < 0 && errno == EINTR);
  }
  return UniqueFd(raw);
}

}  // namespace

std::error_code write_in_place_at(int dir, const std::string& name, std::string_view bytes, const KeptAttributes& keep,
                                  const std::function<std::error_code(int fd)>& unchanged, struct stat* written) {
  // Read back afterwards where we may; a file we may only write is written as before.
  bool readable = true;
  UniqueFd out = open_to_rewrite(dir, name, readable);
  if (!out) return last_error();
  struct stat before {};
  if (::fstat(out.get(), &before) != 0) return last_error();
  const auto length = static_cast<off_t>(bytes.size());
  // Blocks past the end, the size kept: the file's bytes stay as they are until every one has room.
  // A file system that cannot reserve is written as before, the copy still the safety.
  bool reserved = false;
  if (length > before.st_size) {
    int rc;
    do rc = ::fallocate(out.get(), FALLOC_FL_KEEP_SIZE, 0, length);
    while (rc < 0 && errno == EINTR);
    if (rc == 0) reserved = true;
    else if (errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL) return last_error();
  }
  // Gives the room back, unless the file grew into it meanwhile (those bytes are another writer's).
  const auto release = [&] {
    struct stat now {};
    if (reserved && ::fstat(out.get(), &now) == 0 && now.st_size == before.st_size) {
      ::fallocate(out.get(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, before.st_size, length - before.st_size);
    }
  };
  // Another writer, by whatever name, is seen from here on: a write or a close while the copy is
  // made refuses the rewrite; one that closes while our bytes go in is reported.
  const UniqueFd writers(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  const std::string self = "/proc/self/fd/" + std::to_string(out.get());
  const bool watching = writers && ::inotify_add_watch(writers.get(), self.c_str(), IN_MODIFY | IN_CLOSE_WRITE) >= 0;
  const auto another_wrote = [&] {
    alignas(inotify_event) char events[4096];
    bool any = false;
    while (watching && ::read(writers.get(), events, sizeof events) > 0) any = true;
    return any;
  };
  const auto copy = write_temp(dir, name, bytes_writer(bytes), kept(&keep));
  if (!copy) {
    release();
    return copy.error();
  }
  // Nothing rewritten yet: the file is whole and the copy not needed.
  const auto give_up = [&](std::error_code error) {
    release();
    ::unlinkat(dir, copy->c_str(), 0);
    return error;
  };
  // No one else may open the file while our bytes go in. When someone has it open already, a reader
  // may stay, but a writer's bytes could land under ours unseen (closing only after our last look):
  // nothing is rewritten then. Asking that needs our own descriptor closed for a moment.
  if (another_wrote()) return give_up(std::error_code(FileError::ChangedOnDisk));
  WriteLease lease(out.get());
  if (lease.fd < 0 && lease.refused == EAGAIN) {
    const UniqueFd held(::open(self.c_str(), O_PATH | O_CLOEXEC));
    if (!held) return give_up(last_error());
    if (const std::error_code closed = out.close()) return give_up(closed);
    if (open_for_writing(held.get())) return give_up(std::error_code(FileError::ChangedOnDisk));
    out = open_to_rewrite(dir, name, readable);
    struct stat again {};
    if (!out || ::fstat(out.get(), &again) != 0 || again.st_dev != before.st_dev || again.st_ino != before.st_ino) {
      return give_up(std::error_code(FileError::ChangedOnDisk));
    }
    // Our own close; another writer's bytes meanwhile the last look below still finds.
    another_wrote();
  }
  if (another_wrote()) return give_up(std::error_code(FileError::ChangedOnDisk));
  // The last look, just before the bytes are rewritten.
  if (unchanged) {
    if (const std::error_code refused = unchanged(out.get())) return give_up(refused);
  }
  std::error_code error;
  if (::lseek(out.get(), 0, SEEK_SET) < 0) return give_up(last_error());
  error = write_all(out.get(), bytes);
  if (!error && ::ftruncate(out.get(), length) < 0) error = last_error();
  // Our bytes are in: whatever comes now lands after them, where it is seen.
  lease.release();
  if (!error) error = full_sync(out.get());
  if (!error && readable) {
    // What the file holds now: another writer's bytes that came in meanwhile are not ours to keep
    // silently. Our copy goes either way; the caller's text is still its own.
    const auto now = ::lseek(out.get(), 0, SEEK_SET) < 0 ? Result<std::string, std::error_code>(Err{last_error()})
                                                          : read_regular_file(out.get(), bytes.size() + 1);
    // Our own writes show as modifications; only a close is another writer's.
    bool closed_by_another = false;
    alignas(inotify_event) char events[4096];
    for (ssize_t got; watching && (got = ::read(writers.get(), events, sizeof events)) > 0;) {
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        closed_by_another = closed_by_another || (event->mask & IN_CLOSE_WRITE) != 0;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    if (closed_by_another || (now ? *now != bytes : now.error() == std::errc::file_too_large)) {
      error = std::error_code(FileError::ChangedOnDisk);
    }
    if (error) ::unlinkat(dir, copy->c_str(), 0);
  }
  if (!error && written != nullptr && ::fstat(out.get(), written) != 0) *written = {};
  const std::error_code closed = out.close();
  if (!error) error = closed;
  if (!error) ::unlinkat(dir, copy->c_str(), 0);
  return error;
}

namespace {

// Removes the regular files of `dir` whose names `owner` takes for temporary ones and `stale`
// judges left behind, given the writer's process id and the file's age in seconds.
template <class Owner, class Stale>
void remove_temp_files(int dir, Owner&& owner, Stale&& stale) {
  UniqueFd listing(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listing) return;
  std::unique_ptr<DIR, DirCloser> entries(::fdopendir(listing.get()));
  if (!entries) return;
  listing.release();  // the directory stream owns it now
  const std::time_t now = std::time(nullptr);
  while (const dirent* entry = ::readdir(entries.get())) {
    const auto pid = owner(std::string_view(entry->d_name));
    if (!pid) continue;
    struct stat info {};
    if (::fstatat(dir, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
    if (stale(*pid, now - info.st_mtime)) ::unlinkat(dir, entry->d_name, 0);
  }
}

}  // namespace

void remove_stale_temp_siblings(int dir, const std::string& name) {
  remove_temp_files(
      dir, [&](std::string_view entry) { return temp_owner(entry, name); },
      [](pid_t pid, std::time_t age) { return pid == ::getpid() || process_ended(pid) || age > kStaleAfterSeconds; });
}

void remove_dead_writers_temp_files(int dir) {
  // Another thread of this process may be writing any name of the folder but its own note.
  remove_temp_files(dir, any_temp_owner, [](pid_t pid, std::time_t age) {
    return pid != ::getpid() && (process_ended(pid) || age > kStaleAfterSeconds);
  });
}

}  // namespace scrivlane
