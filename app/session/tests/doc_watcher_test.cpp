/*
 * Checks that DocWatcher tells the page, through its event sink, of changes made to an open note
 * by other programs, sending exactly one event per change and none for the app's own saves,
 * identical rewrites or notes already closed. Each case gets a fresh temporary folder and opens
 * the note, either directly or through a symlink. It then starts a watcher over a shared Sessions
 * and runs the case's action. Events gathers what the sink receives, and the result must equal one
 * changed_event for the opened path, or nothing at all.
 */
#include "app/session/doc_watcher.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/session/tests/session_fixture.h"

namespace scrivlane::session {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The events the watcher sends, as "{event} {payload}".
struct Events {
  std::mutex mutex;
  std::condition_variable arrived;
  // Each entry is the event name and payload joined by one space, guarded by `mutex` because the
  // sink runs on the watcher's thread.
  std::vector<std::string> seen;

  // The lambda captures `this`, so the Events must outlive the watcher; each case declares it
  // before the watcher, so the watcher is destroyed first.
  EventSink sink() {
    return [this](std::string_view event, std::string_view payload) {
      const std::lock_guard lock(mutex);
      seen.push_back(std::string(event) + " " + std::string(payload));
      arrived.notify_all();
    };
  }
  // What came within `wait`, emptied.
  std::vector<std::string> take(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex);
    // The predicate covers spurious wakeups: this returns at the first event or when `wait` runs
    // out, whichever comes first.
    arrived.wait_for(lock, wait, [&] { return !seen.empty(); });
    // A second event for the same change would follow the first closely.
    lock.unlock();
    // The lock is released for 100 ms so that a duplicate event can still land in `seen`; the
    // test's "exactly one event" check then catches it.
    std::this_thread::sleep_for(100ms);
    lock.lock();
    return std::exchange(seen, {});
  }
};

// With `gone` set, the payload gains `,"gone":true`, so a note moved away is told apart from one
// edited in place.
std::string changed_event(const fs::path& path, bool gone = false) {
  return std::string(kDocChanged) + " {\"path\":\"" + path.string() + "\"" + (gone ? ",\"gone\":true}" : "}");
}

// Each case acts on an open note, given as it was opened (through a link in one case), and says
// whether the page must hear of it, and whether as a note gone from where it was. The app's own saves,
// and the same bytes written again, are no change.
TEST(DocWatcher, TellsThePageOfAnotherProgramsChangesOnly) {
  const struct {
    std::string name;
    bool through_link;
    std::function<void(Sessions& sessions, const fs::path& opened, const fs::path& file)> act;
    bool heard;
    bool gone = false;
  } cases[] = {
      {"appended by a shell", false,
       [](Sessions&, const fs::path&, const fs::path& file) { testing::write_file(file, "- milk\n- bread\n"); }, true},
      {"replaced by an editor's rename", false,
       [](Sessions&, const fs::path&, const fs::path& file) {
         // A write to a sibling followed by a rename swaps the file's inode under the same name,
         // and it must still count as a change.
         testing::write_file(file.parent_path() / ".tmp", "new\n");
         fs::rename(file.parent_path() / ".tmp", file);
       },
       true},
      {"the app's own save", false,
       [](Sessions& sessions, const fs::path& opened, const fs::path&) {
         // This inserts "mine " at offset 0 and saves, so the disk changes but only through the
         // app.
         ASSERT_TRUE(sessions.edit(opened, {Edit{0, 0, "mine "}}));
         ASSERT_TRUE(testing::save(sessions, opened));
       },
       false},
      {"written again with the same bytes", false,
       [](Sessions&, const fs::path&, const fs::path& file) { testing::write_file(file, "- milk\n"); }, false},
      {"its link's target changed", true,
       [](Sessions&, const fs::path&, const fs::path& file) { testing::write_file(file, "changed\n"); }, true},
      {"its folder renamed", false,
       [](Sessions&, const fs::path&, const fs::path& file) {
         // The whole notes folder moves, so the note no longer exists at the opened path and the
         // event must carry gone.
         fs::rename(file.parent_path(), file.parent_path().parent_path() / "renamed");
       },
       true, true},
      {"replaced by a link to a file elsewhere", false,
       [](Sessions&, const fs::path&, const fs::path& file) {
         testing::write_file(file.parent_path().parent_path() / "elsewhere.md", "private\n");
         fs::remove(file);
         // The same name now leads outside the folder, and this is reported as the note being
         // gone, not as changed text.
         fs::create_symlink(file.parent_path().parent_path() / "elsewhere.md", file);
       },
       true, true},
      {"changed after it was closed", false,
       [](Sessions& sessions, const fs::path& opened, const fs::path& file) {
         // Closing first means the later write concerns no open session.
         sessions.close(opened);
         testing::write_file(file, "later\n");
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scrivlane::testing::TempDir dir;
    fs::create_directories(dir.path / "notes");
    fs::create_directories(dir.path / "links");
    const fs::path file = dir.path / "notes" / "list.md";
    testing::write_file(file, "- milk\n");
    fs::path opened = file;
    // The session is keyed by links/list.md, while the act writes the target notes/list.md; the
    // event must name the link.
    if (c.through_link) {
      opened = dir.path / "links" / "list.md";
      fs::create_symlink(file, opened);
    }
    auto sessions = std::make_shared<Shared<Sessions>>();
    Events events;
    auto watcher = DocWatcher::start(sessions, events.sink(), 20ms);
    ASSERT_NE(watcher, nullptr);
    ASSERT_TRUE(testing::open_doc(*sessions->lock(), opened));
    c.act(*sessions->lock(), opened, file);
    // The wait is long when an event is expected and short otherwise, so a silent case still waits
    // 400 ms for anything stray.
    const auto seen = events.take(c.heard ? 5000ms : 400ms);
    EXPECT_EQ(seen, c.heard ? std::vector{changed_event(opened, c.gone)} : std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace scrivlane::session
