#pragma once

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>

struct fuse;

namespace scrivlane::testing {

// A file system whose reads never answer, as on a dead network share or a stuck FUSE mount: a
// FUSE mount, served by this process, that lists its files and gives their sizes and times at
// once, but holds every read until the test calls release(). Needs /dev/fuse and the right to
// mount (root, as the tests run); mounted() is false otherwise, and the test skips.
class HungFs {
 public:
  // Mounts on `mountpoint` (created) a flat folder of `files`, name to content.
  HungFs(std::filesystem::path mountpoint, std::map<std::string, std::string> files);
  // Releases the reads still held, then unmounts.
  ~HungFs();
  HungFs(const HungFs&) = delete;
  HungFs& operator=(const HungFs&) = delete;

  bool mounted() const { return fuse_ != nullptr; }
  const std::filesystem::path& path() const { return mountpoint_; }
  // Reads held right now, and the reads asked for since mounting.
  std::size_t held();
  std::size_t asked();
  // Held reads, and all later ones, answer with the content.
  void release();

  // The file system's own calls.
  struct Calls;

 private:
  std::filesystem::path mountpoint_;
  std::map<std::string, std::string> files_;
  struct fuse* fuse_ = nullptr;
  std::thread loop_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t held_ = 0;
  std::size_t asked_ = 0;
  bool released_ = false;
};

}  // namespace scrivlane::testing
