#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/command/command_table.h"
#include "app/session/sessions.h"
#include "base/file.h"

namespace scrivlane::session {

inline constexpr const char* kDocChanged = "scrivlane://doc-changed";

// Notices when another program changes the file of an open document, without the user typing:
// inotify watches the folders that hold the open files (and, for a link, the file it points to),
// and once a file named there has been quiet for `quiet`, the session's stamp decides whether its
// bytes changed. Then `scrivlane://doc-changed` {path} goes to the page. The app's own saves
// update the stamp under the sessions lock before the check can take it, so they send nothing.
class DocWatcher {
 public:
  // Follows the open documents of `sessions` from now on; nullptr when the system gives no
  // watches (the page's own checks, at focus and when a tab is shown, still notice).
  static std::unique_ptr<DocWatcher> start(SharedSessions sessions, EventSink emit,
                                           std::chrono::milliseconds quiet = std::chrono::milliseconds(150));
  ~DocWatcher();

  DocWatcher(const DocWatcher&) = delete;
  DocWatcher& operator=(const DocWatcher&) = delete;

 private:
  // File name in a watched folder -> the open documents it is (a link's target counts as its document).
  using Names = std::map<std::string, std::set<std::filesystem::path>>;

  DocWatcher(SharedSessions sessions, EventSink emit, std::chrono::milliseconds quiet, UniqueFd inotify, UniqueFd wake);
  // Called with the sessions lock held; takes only the watcher's own lock.
  void follow(const std::vector<std::filesystem::path>& documents);
  void run();
  // Reads the pending inotify events; the documents they name wait for their quiet period.
  void take_events();
  void check_due();

  SharedSessions sessions_;
  EventSink emit_;
  std::chrono::milliseconds quiet_;
  UniqueFd inotify_;
  UniqueFd wake_;
  std::mutex mutex_;
  // Two spellings of one folder share a watch, so names are kept per watch.
  std::map<std::filesystem::path, int> watches_;
  std::map<int, Names> names_;
  std::set<std::filesystem::path> pending_;
  std::chrono::steady_clock::time_point due_{};
  std::thread thread_;
};

}  // namespace scrivlane::session
