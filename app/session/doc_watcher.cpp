/*
 * Runs one background thread that waits on an inotify descriptor and an eventfd, and turns file
 * events in the folders of open documents into doc-changed events. The sessions call follow
 * whenever the open paths change. It rebuilds the folder watches and the per-watch name table
 * under the watcher's mutex. take_events marks the named documents pending and moves the deadline
 * out by the quiet period. Once that deadline passes, check_due hands each pending document to
 * check_open_document and emits only real changes.
 */
#include "app/session/doc_watcher.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "app/session/file_calls.h"
#include "base/utf8.h"

namespace scrivlane::session {

namespace fs = std::filesystem;

namespace {

// What another program does to a file in place or by replacing it; attribute changes alone keep the bytes.
// The folder itself renamed or removed takes its files along.
constexpr std::uint32_t kMask = IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE |
                                IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR;

}  // namespace

std::unique_ptr<DocWatcher> DocWatcher::start(SharedSessions sessions, EventSink emit, std::chrono::milliseconds quiet) {
  // Both descriptors are non-blocking, so take_events can read until the event queue is empty
  // without stalling.
  UniqueFd inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  UniqueFd wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!inotify || !wake) return nullptr;
  std::unique_ptr<DocWatcher> watcher(
      new DocWatcher(std::move(sessions), std::move(emit), quiet, std::move(inotify), std::move(wake)));
  try {
    // If the thread cannot be created, thread_ stays unjoinable, so the destructor of the dropped
    // watcher touches neither the sessions nor the eventfd.
    watcher->thread_ = std::thread([w = watcher.get()] { w->run(); });
  } catch (const std::system_error&) {
    return nullptr;
  }
  watcher->sessions_->lock()->on_paths_changed(
      [w = watcher.get()](const std::vector<fs::path>& documents) { w->follow(documents); });
  return watcher;
}

DocWatcher::DocWatcher(SharedSessions sessions, EventSink emit, std::chrono::milliseconds quiet, UniqueFd inotify,
                       UniqueFd wake)
    : sessions_(std::move(sessions)),
      emit_(std::move(emit)),
      quiet_(quiet),
      inotify_(std::move(inotify)),
      wake_(std::move(wake)) {}

DocWatcher::~DocWatcher() {
  if (thread_.joinable()) {
    // Clearing the callback takes the sessions lock, so a follow already running finishes first
    // and none starts after it; only then is the thread woken by writing 1 to the eventfd, which
    // run sees as readable.
    sessions_->lock()->on_paths_changed({});
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_.get(), &one, sizeof one);
    thread_.join();
  }
}

void DocWatcher::follow(const std::vector<fs::path>& documents) {
  // Example: an open /a/x.md that links to /b/y.md is filed under /a as x.md and under /b as y.md,
  // both naming /a/x.md; canonical fails for a missing file, which is then watched by its spelled
  // name only.
  std::map<fs::path, Names> wanted;
  for (const fs::path& document : documents) {
    wanted[document.parent_path()][document.filename().native()].insert(document);
    std::error_code error;
    const fs::path target = fs::canonical(document, error);
    if (!error && target != document) wanted[target.parent_path()][target.filename().native()].insert(document);
  }
  std::lock_guard lock(mutex_);
  std::map<fs::path, int> watches;
  std::map<int, Names> names;
  for (auto& [folder, folder_names] : wanted) {
    const auto known = watches_.find(folder);
    // inotify gives back the existing descriptor for a folder already watched, so a second
    // spelling maps to the same wd and its names merge below; a path with no folder part watches
    // the current folder.
    const int wd = known != watches_.end()
                       ? known->second
                       : ::inotify_add_watch(inotify_.get(), folder.empty() ? "." : folder.c_str(), kMask);
    // A folder that cannot be watched is left out, and its documents get no events.
    if (wd < 0) continue;
    watches[folder] = wd;
    for (auto& [name, owners] : folder_names) names[wd][name].merge(owners);
  }
  // A watch is removed only when no folder in the new set uses its descriptor, so one shared by
  // two spellings stays.
  for (const auto& [folder, wd] : watches_) {
    if (!names.contains(wd)) ::inotify_rm_watch(inotify_.get(), wd);
  }
  watches_ = std::move(watches);
  names_ = std::move(names);
}

void DocWatcher::run() {
  for (;;) {
    int timeout = -1;
    {
      std::lock_guard lock(mutex_);
      if (!pending_.empty()) {
        // The timeout is the time left to the deadline, rounded up to whole milliseconds and never
        // negative; with nothing pending, poll waits without end.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(due_ - std::chrono::steady_clock::now());
        timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
      }
    }
    std::array<pollfd, 2> fds{{{inotify_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}}};
    // An interrupted poll goes round again; any other failure ends the thread.
    if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) return;
    if ((fds[1].revents & POLLIN) != 0) return;
    if ((fds[0].revents & POLLIN) != 0) take_events();
    // This runs after every wake-up, including a timeout, and does nothing before the deadline.
    check_due();
  }
}

void DocWatcher::take_events() {
  alignas(inotify_event) std::array<char, 8192> buffer{};
  for (;;) {
    const ssize_t got = ::read(inotify_.get(), buffer.data(), buffer.size());
    if (got <= 0) return;
    std::lock_guard lock(mutex_);
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
      // Each record is a header followed by len bytes of name.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      bool any = false;
      if ((event->mask & (IN_MOVE_SELF | IN_DELETE_SELF)) != 0) {
        // A watched folder went: every open document in it.
        const auto folder = names_.find(event->wd);
        if (folder == names_.end()) continue;
        for (const auto& [name, owners] : folder->second) pending_.insert(owners.begin(), owners.end());
        any = true;
      } else if ((event->mask & IN_Q_OVERFLOW) != 0) {
        // Events were lost: every open document is looked at.
        for (const auto& [wd, names] : names_) {
          for (const auto& [name, owners] : names) pending_.insert(owners.begin(), owners.end());
        }
        any = true;
      } else if (event->len > 0) {
        const auto folder = names_.find(event->wd);
        if (folder == names_.end()) continue;
        const auto owners = folder->second.find(event->name);
        if (owners == folder->second.end()) continue;
        pending_.insert(owners->second.begin(), owners->second.end());
        any = true;
      }
      // Every relevant event restarts the quiet period: with 150 ms, events at 0 and 100 ms make
      // the documents due at 250 ms.
      if (any) due_ = std::chrono::steady_clock::now() + quiet_;
    }
  }
}

void DocWatcher::check_due() {
  std::set<fs::path> due;
  {
    std::lock_guard lock(mutex_);
    if (pending_.empty() || std::chrono::steady_clock::now() < due_) return;
    // The pending set is taken whole and emptied, so events that arrive during the checks start a
    // new batch.
    due.swap(pending_);
  }
  // Each file looked at outside the sessions lock, within its deadline: a hung one holds up no command.
  for (const fs::path& document : due) {
    const auto change = check_open_document(sessions_, document);
    // A failed or timed-out check sends no event, and neither does a file whose bytes still match
    // its stamp.
    if (!change || *change == DiskChange::None) continue;
    nlohmann::ordered_json payload{{"path", lossy_utf8(document.native())}};
    if (*change == DiskChange::Gone) payload["gone"] = true;
    emit_(kDocChanged, payload.dump());
  }
}

}  // namespace scrivlane::session
