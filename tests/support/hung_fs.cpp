#define FUSE_USE_VERSION 31
#include "tests/support/hung_fs.h"

#include <fuse.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace scrivlane::testing {

struct HungFs::Calls {
  static HungFs& self() { return *static_cast<HungFs*>(fuse_get_context()->private_data); }

  static const std::string* file(const char* path) {
    if (path[0] != '/') return nullptr;
    const auto found = self().files_.find(path + 1);
    return found == self().files_.end() ? nullptr : &found->second;
  }

  static int getattr(const char* path, struct stat* st, fuse_file_info*) {
    *st = {};
    st->st_mtim.tv_sec = 1'000'000'000;  // long quiet
    if (std::strcmp(path, "/") == 0) {
      st->st_mode = S_IFDIR | 0755;
      st->st_nlink = 2;
      return 0;
    }
    const std::string* content = file(path);
    if (content == nullptr) return -ENOENT;
    st->st_mode = S_IFREG | 0644;
    st->st_nlink = 1;
    st->st_size = static_cast<off_t>(content->size());
    return 0;
  }

  static int readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
    if (std::strcmp(path, "/") != 0) return -ENOENT;
    fill(buffer, ".", nullptr, 0, fuse_fill_dir_flags{});
    fill(buffer, "..", nullptr, 0, fuse_fill_dir_flags{});
    for (const auto& [name, content] : self().files_) fill(buffer, name.c_str(), nullptr, 0, fuse_fill_dir_flags{});
    return 0;
  }

  static int open(const char* path, fuse_file_info* info) {
    if (file(path) == nullptr) return -ENOENT;
    info->direct_io = 1;  // every read comes here, none from the page cache
    return 0;
  }

  static int read(const char* path, char* out, std::size_t size, off_t offset, fuse_file_info*) {
    const std::string* content = file(path);
    if (content == nullptr) return -ENOENT;
    HungFs& fs = self();
    {
      std::unique_lock lock(fs.mutex_);
      ++fs.asked_;
      ++fs.held_;
      fs.changed_.notify_all();
      fs.changed_.wait(lock, [&] { return fs.released_; });
      --fs.held_;
    }
    const auto from = std::min(static_cast<std::size_t>(offset), content->size());
    const std::size_t length = std::min(size, content->size() - from);
    std::memcpy(out, content->data() + from, length);
    return static_cast<int>(length);
  }
};

HungFs::HungFs(std::filesystem::path mountpoint, std::map<std::string, std::string> files)
    : mountpoint_(std::move(mountpoint)), files_(std::move(files)) {
  std::filesystem::create_directories(mountpoint_);
  fuse_operations ops{};
  ops.getattr = Calls::getattr;
  ops.readdir = Calls::readdir;
  ops.open = Calls::open;
  ops.read = Calls::read;
  char name[] = "hung_fs";
  char* argv[] = {name};
  fuse_args args = FUSE_ARGS_INIT(1, argv);
  fuse_ = fuse_new(&args, &ops, sizeof ops, this);
  fuse_opt_free_args(&args);  // fuse_new copies what it keeps of them
  if (fuse_ != nullptr && fuse_mount(fuse_, mountpoint_.c_str()) != 0) {
    fuse_destroy(fuse_);
    fuse_ = nullptr;
  }
  if (fuse_ != nullptr) loop_ = std::thread([f = fuse_] { fuse_loop_mt(f, 0); });
}

HungFs::~HungFs() {
  release();
  if (fuse_ == nullptr) return;
  fuse_exit(fuse_);
  fuse_unmount(fuse_);
  loop_.join();
  fuse_destroy(fuse_);
}

std::size_t HungFs::held() {
  const std::lock_guard lock(mutex_);
  return held_;
}

std::size_t HungFs::asked() {
  const std::lock_guard lock(mutex_);
  return asked_;
}

void HungFs::release() {
  const std::lock_guard lock(mutex_);
  released_ = true;
  changed_.notify_all();
}

}  // namespace scrivlane::testing
