// Serves a FUSE mount from the in-memory map files_ through the static callbacks in Calls. Each
// callback first goes through pass(), which blocks on the condition variable while the current
// mode holds that kind of call. The constructor registers the callbacks and mounts, then runs the
// FUSE loop on its own thread; `this` is passed as private data so that self() can find the
// object. hold(), end_waits() and the destructor change the shared mode_ and ended_ under mutex_
// and wake every waiter. The destructor ends the waits before unmounting so that held callbacks
// return and the loop thread can be joined.
#define FUSE_USE_VERSION 31
#include "tests/support/hung_fs.h"

#include <fuse.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace scrivlane::testing {

// Each callback returns 0 or a byte count on success, and a negated errno on failure, as FUSE
// expects.
struct HungFs::Calls {
  // private_data is the `this` handed to fuse_new and returned again from init.
  static HungFs& self() { return *static_cast<HungFs*>(fuse_get_context()->private_data); }

  // The name of a file of the flat folder, or null for anything else.
  static const char* name_of(const char* path) {
    // For example, "/a.txt" gives "a.txt", while "/" (empty name) and "/d/a.txt" (nested) give
    // null.
    return path[0] == '/' && path[1] != '\0' && std::strchr(path + 1, '/') == nullptr ? path + 1 : nullptr;
  }

  // The file's content, or null; the lock must be held.
  static std::string* file(HungFs& fs, const char* path) {
    const char* name = name_of(path);
    if (name == nullptr) return nullptr;
    const auto found = fs.files_.find(name);
    return found == fs.files_.end() ? nullptr : &found->second;
  }

  static void* init(fuse_conn_info*, fuse_config* config) {
    // Every lookup, stat and read comes here, none from the kernel's caches.
    config->entry_timeout = 0;
    config->attr_timeout = 0;
    config->negative_timeout = 0;
    config->direct_io = 1;
    return fuse_get_context()->private_data;
  }

  static int getattr(const char* path, struct stat* st, fuse_file_info*) {
    HungFs& fs = self();
    // A name call passes false, so under HoldReads it is answered at once and only HoldAll holds
    // it.
    if (!fs.pass(false)) return -ENOTCONN;
    *st = {};
    st->st_mtim.tv_sec = 1'000'000'000;  // long quiet
    if (std::strcmp(path, "/") == 0) {
      st->st_mode = S_IFDIR | 0755;
      st->st_nlink = 2;
      return 0;
    }
    // The root needs nothing from files_, so only file lookups take the lock.
    const std::lock_guard lock(fs.mutex_);
    const std::string* content = file(fs, path);
    if (content == nullptr) return -ENOENT;
    st->st_mode = S_IFREG | 0644;
    st->st_nlink = 1;
    // The size is read from the map on every call, so a write through the mount shows up in the
    // next stat.
    st->st_size = static_cast<off_t>(content->size());
    return 0;
  }

  static int readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
    HungFs& fs = self();
    if (!fs.pass(false)) return -ENOTCONN;
    if (std::strcmp(path, "/") != 0) return -ENOENT;
    // The offset is ignored and every entry is filled in one pass, each with offset 0.
    fill(buffer, ".", nullptr, 0, fuse_fill_dir_flags{});
    fill(buffer, "..", nullptr, 0, fuse_fill_dir_flags{});
    const std::lock_guard lock(fs.mutex_);
    for (const auto& [name, content] : fs.files_) fill(buffer, name.c_str(), nullptr, 0, fuse_fill_dir_flags{});
    return 0;
  }

  static int open(const char* path, fuse_file_info*) {
    HungFs& fs = self();
    if (!fs.pass(false)) return -ENOTCONN;
    const std::lock_guard lock(fs.mutex_);
    // No handle is stored; read, write and truncate find the file again by path.
    return file(fs, path) == nullptr ? -ENOENT : 0;
  }

  static int create(const char* path, mode_t, fuse_file_info*) {
    HungFs& fs = self();
    if (!fs.pass(false)) return -ENOTCONN;
    const char* name = name_of(path);
    if (name == nullptr) return -EACCES;
    const std::lock_guard lock(fs.mutex_);
    // operator[] adds an empty file, or leaves an existing one with its content untouched.
    fs.files_[name];
    return 0;
  }

  static int read(const char* path, char* out, std::size_t size, off_t offset, fuse_file_info*) {
    HungFs& fs = self();
    // A content call: HoldReads holds it, and asked_ counts it.
    if (!fs.pass(true)) return -ENOTCONN;
    const std::lock_guard lock(fs.mutex_);
    const std::string* content = file(fs, path);
    if (content == nullptr) return -ENOENT;
    // An offset past the end reads 0 bytes, which signals end of file; for 10 bytes at offset 8
    // with size 4096, from is 8 and length is 2.
    const auto from = std::min(static_cast<std::size_t>(offset), content->size());
    const std::size_t length = std::min(size, content->size() - from);
    std::memcpy(out, content->data() + from, length);
    return static_cast<int>(length);
  }

  static int write(const char* path, const char* in, std::size_t size, off_t offset, fuse_file_info*) {
    HungFs& fs = self();
    if (!fs.pass(true)) return -ENOTCONN;
    const std::lock_guard lock(fs.mutex_);
    std::string* content = file(fs, path);
    if (content == nullptr) return -ENOENT;
    const auto at = static_cast<std::size_t>(offset);
    // A write past the end first fills the gap with zero bytes: for 3 bytes of content, offset 5
    // and size 2, the content is resized to 7 and bytes 3 and 4 are '\0'.
    if (content->size() < at + size) content->resize(at + size);
    content->replace(at, size, in, size);
    return static_cast<int>(size);
  }

  static int truncate(const char* path, off_t size, fuse_file_info*) {
    HungFs& fs = self();
    if (!fs.pass(true)) return -ENOTCONN;
    const std::lock_guard lock(fs.mutex_);
    std::string* content = file(fs, path);
    if (content == nullptr) return -ENOENT;
    content->resize(static_cast<std::size_t>(size));
    return 0;
  }

  static int rename(const char* from, const char* to, unsigned flags) {
    HungFs& fs = self();
    if (!fs.pass(false)) return -ENOTCONN;
    // Rename flags such as no-replace or exchange are refused outright.
    if (flags != 0) return -EINVAL;
    const char* to_name = name_of(to);
    const std::lock_guard lock(fs.mutex_);
    std::string* content = file(fs, from);
    if (content == nullptr || to_name == nullptr) return -ENOENT;
    // The bytes are moved out before the erase, which invalidates `content`; the assignment
    // replaces any existing target, and renaming a file onto its own name leaves it unchanged.
    std::string moved = std::move(*content);
    fs.files_.erase(name_of(from));
    fs.files_[to_name] = std::move(moved);
    return 0;
  }

  static int unlink(const char* path) {
    HungFs& fs = self();
    if (!fs.pass(false)) return -ENOTCONN;
    const char* name = name_of(path);
    const std::lock_guard lock(fs.mutex_);
    // An invalid path and an unknown name both give ENOENT.
    return name != nullptr && fs.files_.erase(name) > 0 ? 0 : -ENOENT;
  }

  // Attributes are not kept; a sync has nothing to flush.
  static int chmod(const char*, mode_t, fuse_file_info*) { return self().pass(false) ? 0 : -ENOTCONN; }
  static int chown(const char*, uid_t, gid_t, fuse_file_info*) { return self().pass(false) ? 0 : -ENOTCONN; }
  // fsync counts as a content call, so it waits under HoldReads and adds to asked().
  static int fsync(const char*, int, fuse_file_info*) { return self().pass(true) ? 0 : -ENOTCONN; }
};

HungFs::HungFs(std::filesystem::path mountpoint, std::map<std::string, std::string> files, Mode mode)
    : mountpoint_(std::move(mountpoint)), files_(std::move(files)), mode_(mode) {
  std::filesystem::create_directories(mountpoint_);
  fuse_operations ops{};
  ops.init = Calls::init;
  ops.getattr = Calls::getattr;
  ops.readdir = Calls::readdir;
  ops.open = Calls::open;
  ops.create = Calls::create;
  ops.read = Calls::read;
  ops.write = Calls::write;
  ops.truncate = Calls::truncate;
  ops.rename = Calls::rename;
  ops.unlink = Calls::unlink;
  ops.chmod = Calls::chmod;
  ops.chown = Calls::chown;
  ops.fsync = Calls::fsync;
  // FUSE_ARGS_INIT needs a mutable char**, hence the local array rather than a string literal.
  char name[] = "hung_fs";
  char* argv[] = {name};
  fuse_args args = FUSE_ARGS_INIT(1, argv);
  fuse_ = fuse_new(&args, &ops, sizeof ops, this);
  fuse_opt_free_args(&args);  // fuse_new copies what it keeps of them
  // If fuse_new or the mount fails, fuse_ ends up null and mounted() reports false.
  if (fuse_ != nullptr && fuse_mount(fuse_, mountpoint_.c_str()) != 0) {
    fuse_destroy(fuse_);
    fuse_ = nullptr;
  }
  if (fuse_ != nullptr) loop_ = std::thread([f = fuse_] { fuse_loop_mt(f, 0); });
}

HungFs::~HungFs() {
  // Held callbacks must return first; otherwise unmounting and joining could wait forever on a
  // thread blocked in pass().
  end_waits();
  if (fuse_ == nullptr) return;
  // Order: stop the loop, unmount so that it wakes, join the thread, then free the handle.
  fuse_exit(fuse_);
  fuse_unmount(fuse_);
  loop_.join();
  fuse_destroy(fuse_);
}

bool HungFs::pass(bool content_call) {
  std::unique_lock lock(mutex_);
  // The bool adds 1 only for content calls, counted whether or not the call is then held.
  asked_ += content_call;
  // The condition is re-read against the current mode_, so a move from HoldAll to HoldReads
  // releases only the name calls.
  const auto holding = [&] { return !ended_ && (mode_ == Mode::HoldAll || (mode_ == Mode::HoldReads && content_call)); };
  if (holding()) {
    ++held_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !holding(); });
    --held_;
  }
  // This is false only after end_waits(), whether or not the call waited.
  return !ended_;
}

std::size_t HungFs::held() {
  const std::lock_guard lock(mutex_);
  return held_;
}

std::size_t HungFs::asked() {
  const std::lock_guard lock(mutex_);
  return asked_;
}

void HungFs::hold(Mode mode) {
  const std::lock_guard lock(mutex_);
  mode_ = mode;
  changed_.notify_all();
}

void HungFs::end_waits() {
  const std::lock_guard lock(mutex_);
  ended_ = true;
  changed_.notify_all();
}

// A missing file gives an empty string, the same as an empty file.
std::string HungFs::content(const std::string& name) {
  const std::lock_guard lock(mutex_);
  const auto found = files_.find(name);
  return found == files_.end() ? std::string() : found->second;
}

}  // namespace scrivlane::testing
