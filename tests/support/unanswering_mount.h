#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace scrivlane::testing {

// A file system that never answers, the way a dead network share or a hung FUSE server behaves:
// a FUSE mount whose server never reads its device, so every lookup, stat and read below the
// folder waits. Mounting needs /dev/fuse and the right to mount (root, or a user namespace of
// one's own); `mounted()` says whether it worked. Going away closes the device, which ends every
// call still waiting with ENOTCONN, and detaches the mount.
class UnansweringMount {
 public:
  explicit UnansweringMount(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::filesystem::create_directories(folder_);
    device_ = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (device_ < 0) return;
    const std::string options = "fd=" + std::to_string(device_) + ",rootmode=40000,user_id=" + std::to_string(::getuid()) +
                                ",group_id=" + std::to_string(::getgid());
    mounted_ = ::mount("unanswering", folder_.c_str(), "fuse.unanswering", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
  }
  UnansweringMount(const UnansweringMount&) = delete;
  UnansweringMount& operator=(const UnansweringMount&) = delete;
  ~UnansweringMount() {
    end_waits();
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }

  bool mounted() const { return mounted_; }
  // Every call waiting below the folder, and every later one, fails with ENOTCONN.
  void end_waits() {
    if (device_ >= 0) ::close(device_);
    device_ = -1;
  }

 private:
  std::filesystem::path folder_;
  int device_ = -1;
  bool mounted_ = false;
};

}  // namespace scrivlane::testing
