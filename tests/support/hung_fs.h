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

// A file system that stops answering, as a dead network share or a stuck FUSE server does: a FUSE
// mount, served by this process, of a flat folder of files that can be read and written. How it
// answers is set at mounting and may change later:
// - Answer: at once;
// - HoldReads: names, sizes and times at once, but reads and writes of file content wait;
// - HoldAll: every call below the folder waits, looking up a name included.
// A call waits until the mode changes: to Answer it goes on, and after end_waits() it fails with
// ENOTCONN, as every later call does. Nothing is cached by the kernel, so each call comes here.
// Needs /dev/fuse and the right to mount (root, as the tests run); mounted() is false otherwise,
// and the test skips.
class HungFs {
 public:
  enum class Mode { Answer, HoldReads, HoldAll };

  // Mounts on `mountpoint` (created) a flat folder of `files`, name to content.
  HungFs(std::filesystem::path mountpoint, std::map<std::string, std::string> files, Mode mode = Mode::HoldReads);
  // Ends the waits still held, then unmounts.
  ~HungFs();
  HungFs(const HungFs&) = delete;
  HungFs& operator=(const HungFs&) = delete;

  bool mounted() const { return fuse_ != nullptr; }
  const std::filesystem::path& path() const { return mountpoint_; }
  // Calls held right now, and the content calls (reads and writes) asked for since mounting.
  std::size_t held();
  std::size_t asked();
  // Holds calls from now on as `mode` says; Answer lets every held call go on.
  void hold(Mode mode);
  void release() { hold(Mode::Answer); }
  // Every held call, and every later one, fails with ENOTCONN.
  void end_waits();
  // The content of a file now, as written through the mount.
  std::string content(const std::string& name);

  // The file system's own calls.
  struct Calls;

 private:
  // Waits while calls of this kind are held; false when they are to fail.
  bool pass(bool content_call);

  std::filesystem::path mountpoint_;
  std::map<std::string, std::string> files_;
  struct fuse* fuse_ = nullptr;
  std::thread loop_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t held_ = 0;
  std::size_t asked_ = 0;
  Mode mode_;
  bool ended_ = false;
};

}  // namespace scrivlane::testing
