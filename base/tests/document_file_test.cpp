// A user's document on real files under the test's HOME: reading only regular files, and saves
// that keep what the user had (mode, owner, links, hard links, another program's change).
#include "base/document_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <random>
#include <thread>
#include <utility>

#include "base/file.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace scrivlane {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

constexpr std::size_t kLimit = 1 << 20;

std::error_code sys(int number) { return {number, std::system_category()}; }

struct stat info_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info;
}

// Another program replacing the file the usual way: a new file renamed over it.
void replace_by_rename(const fs::path& path, std::string_view bytes) {
  write_file(path.parent_path() / "other-program.tmp", bytes);
  fs::rename(path.parent_path() / "other-program.tmp", path);
}

std::vector<std::string> temporaries(const fs::path& dir) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename().native().find(".scrivlane-tmp-") != std::string::npos) {
      found.push_back(entry.path().filename());
    }
  }
  return found;
}

TEST(ReadDocument, OnlyRegularFilesAndNothingWaits) {
  testing::TempDir dir(testing::home());
  write_file(dir.path / "note.md", "text");
  write_file(dir.path / "big.md", std::string(kLimit + 1, 'x'));
  ASSERT_EQ(::mkfifo((dir.path / "fifo.md").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir.path / "held.md").c_str(), 0600), 0);
  // A writer that holds the pipe open and never writes: a blocking read would wait for ever.
  const UniqueFd writer(::open((dir.path / "held.md").c_str(), O_RDWR | O_CLOEXEC));
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = (dir.path / "socket.md").string();
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  socket_path.copy(address.sun_path, socket_path.size());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const UniqueFd socket_fd(sock);

  const struct {
    std::string name;
    fs::path path;
    std::error_code error;
  } cases[] = {
      {"a regular file", dir.path / "note.md", {}},
      {"a pipe without a writer", dir.path / "fifo.md", FileError::NotRegular},
      {"a pipe whose writer never writes", dir.path / "held.md", FileError::NotRegular},
      {"an endless device", "/dev/zero", FileError::NotRegular},
      {"a socket, which cannot even be opened", socket_path, sys(ENXIO)},
      {"a folder", dir.path, sys(EISDIR)},
      {"over the limit", dir.path / "big.md", sys(EFBIG)},
      {"a NUL in the name", fs::path(std::string((dir.path / "note.md").string() + std::string("\0x", 2))),
       sys(EINVAL)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Off the test's thread, so that a read that blocks fails the test instead of hanging it.
    auto pending = std::async(std::launch::async, [&] { return read_document(c.path, kLimit); });
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the read blocked";
    const auto read = pending.get();
    if (!c.error) {
      ASSERT_TRUE(read) << read.error().message();
      EXPECT_EQ(read->bytes, "text");
      EXPECT_EQ(read->stamp.size, 4);
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error(), c.error) << read.error().message();
    }
  }
}

// A large document is read into a buffer of its own size: the read that finds the end does not move
// it into one twice as large.
TEST(ReadDocument, ALargeFileTakesNoMoreRoomThanItsBytes) {
  testing::TempDir dir(testing::home());
  const std::string bytes(8 << 20, 'x');
  write_file(dir.path / "large.md", bytes);
  const auto read = read_document(dir.path / "large.md", 2 * bytes.size());
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(read->bytes, bytes);
  EXPECT_LT(read->bytes.capacity(), bytes.size() + bytes.size() / 8);
}

TEST(SaveDocument, KeepsWhatTheUserHad) {
  struct Case {
    std::string name;
    // Makes the file and answers the path the document is opened by.
    std::function<fs::path(const fs::path& dir)> make;
    // Another program's doing between the read and the save.
    std::function<void(const fs::path& dir)> meanwhile;
    bool overwrite;
    std::error_code error;
    // What must hold on disk afterwards.
    std::function<void(const fs::path& dir)> check;
  };
  const auto plain = [](mode_t mode) {
    return [mode](const fs::path& dir) {
      write_file(dir / "doc.md", "old");
      ::chmod((dir / "doc.md").c_str(), mode);
      return dir / "doc.md";
    };
  };
  const auto nothing = [](const fs::path&) {};
  UniqueFd reader;
  const auto holds = [](std::string text) {
    return [text](const fs::path& dir) { EXPECT_EQ(read_file(dir / "doc.md"), text); };
  };
  const auto mode_is = [](mode_t mode) {
    return [mode](const fs::path& dir) {
      EXPECT_EQ(read_file(dir / "doc.md"), "new text");
      EXPECT_EQ(info_of(dir / "doc.md").st_mode & 07777, mode);
    };
  };
  const Case cases[] = {
      {"a private file stays private", plain(0600), nothing, false, {}, mode_is(0600)},
      {"group-writable bits survive the umask", plain(0664), nothing, false, {}, mode_is(0664)},
      {"an executable bit survives", plain(0750), nothing, false, {}, mode_is(0750)},
      {"a link writes the file it points to",
       [](const fs::path& dir) {
         write_file(dir / "doc.md", "old");
         fs::create_symlink("doc.md", dir / "link.md");
         return dir / "link.md";
       },
       nothing, false, {},
       [](const fs::path& dir) {
         EXPECT_TRUE(fs::is_symlink(dir / "link.md"));
         EXPECT_EQ(read_file(dir / "doc.md"), "new text");
       }},
      {"a chain of links, absolute and relative, into another folder",
       [](const fs::path& dir) {
         fs::create_directory(dir / "real");
         write_file(dir / "real/doc.md", "old");
         fs::create_symlink("real/doc.md", dir / "first.md");
         fs::create_symlink(dir / "first.md", dir / "second.md");
         return dir / "second.md";
       },
       nothing, false, {},
       [](const fs::path& dir) {
         EXPECT_TRUE(fs::is_symlink(dir / "second.md"));
         EXPECT_TRUE(fs::is_symlink(dir / "first.md"));
         EXPECT_EQ(read_file(dir / "real/doc.md"), "new text");
         EXPECT_TRUE(temporaries(dir / "real").empty());
       }},
      {"hard links stay one file",
       [](const fs::path& dir) {
         write_file(dir / "doc.md", "old");
         ::chmod((dir / "doc.md").c_str(), 0640);
         fs::create_hard_link(dir / "doc.md", dir / "other-name.md");
         return dir / "doc.md";
       },
       nothing, false, {},
       [](const fs::path& dir) {
         EXPECT_EQ(read_file(dir / "other-name.md"), "new text");
         EXPECT_TRUE(fs::equivalent(dir / "doc.md", dir / "other-name.md"));
         EXPECT_EQ(fs::hard_link_count(dir / "doc.md"), 2u);
         EXPECT_EQ(info_of(dir / "doc.md").st_mode & 07777, 0640u);
       }},
      {"two names, and another program reading it meanwhile (a reader may stay)",
       [](const fs::path& dir) {
         write_file(dir / "doc.md", "old");
         fs::create_hard_link(dir / "doc.md", dir / "other-name.md");
         return dir / "doc.md";
       },
       [&reader](const fs::path& dir) { reader = UniqueFd(::open((dir / "other-name.md").c_str(), O_RDONLY | O_CLOEXEC)); },
       false, {},
       [](const fs::path& dir) {
         EXPECT_EQ(read_file(dir / "other-name.md"), "new text");
         EXPECT_TRUE(fs::equivalent(dir / "doc.md", dir / "other-name.md"));
       }},
      {"a read-only file is refused", plain(0444), nothing, false, FileError::ReadOnly, holds("old")},
      {"changed on disk, same size", plain(0644), [](const fs::path& dir) { write_file(dir / "doc.md", "OLD"); },
       false, FileError::ChangedOnDisk, holds("OLD")},
      {"changed on disk, other size", plain(0644),
       [](const fs::path& dir) { write_file(dir / "doc.md", "their longer text"); }, false, FileError::ChangedOnDisk,
       holds("their longer text")},
      {"replaced by another program", plain(0644),
       [](const fs::path& dir) { replace_by_rename(dir / "doc.md", "new"); }, false, FileError::ChangedOnDisk,
       holds("new")},
      {"touched without a change", plain(0644),
       [](const fs::path& dir) {
         fs::last_write_time(dir / "doc.md", fs::last_write_time(dir / "doc.md") + std::chrono::seconds(10));
       },
       false, {}, holds("new text")},
      {"replaced by the same bytes", plain(0644),
       [](const fs::path& dir) { replace_by_rename(dir / "doc.md", "old"); }, false, {}, holds("new text")},
      {"removed meanwhile: gone, not written again unasked", plain(0644), [](const fs::path& dir) { fs::remove(dir / "doc.md"); },
       false, FileError::Gone, [](const fs::path& dir) { EXPECT_FALSE(fs::exists(dir / "doc.md")); }},
      {"removed meanwhile, overwriting asked for", plain(0644), [](const fs::path& dir) { fs::remove(dir / "doc.md"); },
       true, {}, holds("new text")},
      {"changed, but overwriting was asked for", plain(0644),
       [](const fs::path& dir) { write_file(dir / "doc.md", "theirs"); }, true, {}, holds("new text")},
      {"a pipe where the file was", plain(0644),
       [](const fs::path& dir) {
         fs::remove(dir / "doc.md");
         ::mkfifo((dir / "doc.md").c_str(), 0600);
       },
       false, FileError::NotRegular, [](const fs::path& dir) { EXPECT_EQ(fs::status(dir / "doc.md").type(), fs::file_type::fifo); }},
      {"a folder where the file was", plain(0644),
       [](const fs::path& dir) {
         fs::remove(dir / "doc.md");
         fs::create_directory(dir / "doc.md");
       },
       false, sys(EISDIR),
       [](const fs::path& dir) { EXPECT_TRUE(fs::is_directory(dir / "doc.md")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir(testing::home());
    const fs::path path = c.make(dir.path);
    const auto read = read_document(path, kLimit);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(read->bytes, "old");
    c.meanwhile(dir.path);
    const auto saved = save_document(path, "new text", &read->stamp, c.overwrite);
    if (c.error) {
      ASSERT_FALSE(saved);
      EXPECT_EQ(saved.error(), c.error) << saved.error().message();
    } else {
      ASSERT_TRUE(saved) << saved.error().message();
      // The stamp now describes what was written: the next save goes through.
      EXPECT_TRUE(save_document(path, "newer text", &*saved)) << "after its own save";
      EXPECT_EQ(read_document(path, kLimit)->bytes, "newer text");
      EXPECT_TRUE(save_document(path, "new text", nullptr));
    }
    c.check(dir.path);
    EXPECT_TRUE(temporaries(dir.path).empty());
  }
}

TEST(SaveDocument, KeepsTheOwnerWherePermitted) {
  testing::TempDir dir(testing::home());
  const fs::path path = dir.path / "doc.md";
  write_file(path, "old");
  // Only a privileged process can hand a file to someone else; others keep their own files theirs.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(path.c_str(), 1234, 1234), 0);
  }
  const struct stat before = info_of(path);
  const auto read = read_document(path, kLimit);
  ASSERT_TRUE(read);
  ASSERT_TRUE(save_document(path, "new text", &read->stamp));
  const struct stat after = info_of(path);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_NE(after.st_ino, before.st_ino) << "replaced by a new file";
}

TEST(SaveDocument, RemovesStaleTemporaryFilesOfThatFileOnly) {
  testing::TempDir dir(testing::home());
  write_file(dir.path / "doc.md", "old");
  // A process that has ended.
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  const std::string alive = std::to_string(::getppid());
  const std::string mine = std::to_string(::getpid());
  const struct {
    std::string name;
    bool kept;
  } cases[] = {
      {".doc.md.scrivlane-tmp-" + std::to_string(ended) + "-3", false},  // its process ended
      {".doc.md.scrivlane-tmp-" + mine + "-0", false},                   // ours: our saves of it are done
      {".doc.md.scrivlane-tmp-" + alive + "-1", true},                   // another process may be writing it
      {".doc.md.scrivlane-tmp-" + alive + "-2", false},                  // ... but not for hours
      {".other.md.scrivlane-tmp-" + std::to_string(ended) + "-1", true},  // another file's
      {".doc.md.scrivlane-tmp-" + std::to_string(ended), true},          // not our naming
      {".doc.md.scrivlane-tmp-" + std::to_string(ended) + "-1x", true},
      {"doc.md.scrivlane-tmp-" + std::to_string(ended) + "-1", true},
  };
  for (const auto& c : cases) write_file(dir.path / c.name, "left over");
  fs::last_write_time(dir.path / cases[3].name, fs::file_time_type::clock::now() - std::chrono::hours(2));
  // Our naming, but not a file we would have left: never touched.
  const std::string link = ".doc.md.scrivlane-tmp-" + std::to_string(ended) + "-7";
  const std::string folder = ".doc.md.scrivlane-tmp-" + std::to_string(ended) + "-8";
  fs::create_symlink(dir.path / "doc.md", dir.path / link);
  fs::create_directory(dir.path / folder);

  const auto read = read_document(dir.path / "doc.md", kLimit);
  ASSERT_TRUE(save_document(dir.path / "doc.md", "new text", &read->stamp));
  for (const auto& c : cases) EXPECT_EQ(fs::exists(dir.path / c.name), c.kept) << c.name;
  EXPECT_TRUE(fs::is_symlink(dir.path / link));
  EXPECT_TRUE(fs::is_directory(dir.path / folder));
  EXPECT_EQ(read_file(dir.path / "doc.md"), "new text");
}

// A small file system of its own, full after a few hundred kilobytes: a tmpfs mounted on a fresh
// folder (needs the right to mount; the test skips otherwise) and unmounted afterwards.
struct SmallDisk {
  testing::TempDir dir{testing::home()};
  bool mounted = false;
  explicit SmallDisk(const char* size) {
    mounted = ::mount("scrivlane-small", dir.path.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted) ::umount2(dir.path.c_str(), MNT_DETACH);
  }
};

// A save that does not fit on the disk fails before any byte of the file changes, also for a file
// with a second hard link, which is rewritten in place (a copy of the new text beside it fits, the
// file grown as well does not): whether the text grows at its end or at its start.
TEST(SaveDocument, AFullDiskLeavesTheFileAsItWas) {
  const std::string old_text = [] {
    std::string t;
    for (int i = 0; t.size() < 54 * 1024; ++i) t += "line " + std::to_string(i) + " of the note, written before\n";
    return t;
  }();
  const std::string added(126 * 1024, 'x');
  for (const bool at_start : {false, true}) {
    SCOPED_TRACE(at_start ? "inserted at the start" : "appended");
    SmallDisk disk("256k");
    if (!disk.mounted) GTEST_SKIP() << "cannot mount a tmpfs here (needs the right to mount)";
    const fs::path path = disk.dir.path / "note.md";
    write_file(path, old_text);
    fs::create_hard_link(path, disk.dir.path / "other-name.md");
    const auto read = read_document(path, kLimit);
    ASSERT_TRUE(read);
    const auto saved = save_document(path, at_start ? added + old_text : old_text + added, &read->stamp);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), sys(ENOSPC)) << saved.error().message();
    EXPECT_EQ(read_file(path), old_text);
    EXPECT_EQ(read_file(disk.dir.path / "other-name.md"), old_text);
    EXPECT_TRUE(temporaries(disk.dir.path).empty());
    // What fits is still saved, in place.
    ASSERT_TRUE(save_document(path, old_text + "more\n", &read->stamp));
    EXPECT_EQ(read_file(disk.dir.path / "other-name.md"), old_text + "more\n");
  }
}

// Another program writing the file while a save is under way: in place (as a shell's ">" does) or
// by renaming a new file over it (as most editors do), into a file with one name or two. Whatever
// the timing, its text is never lost without a word: the save saw it and was refused, it came after
// the save and is what the file holds, or it went into the file our save swapped out, which is
// kept beside the note. A file rewritten in place can lose it to a write that lands in the moment
// before ours (two names); the save then reports the change, so the page shows the conflict banner.
// One case no check can see: a writer whose open found the old file by its name before the swap but
// whose bytes land after the save returned writes into a file that no longer has a name. Its open
// is still under way when the save returns, which is how the test tells it apart.
TEST(SaveDocument, AWriterRacingTheSaveNeverLosesItsText) {
  const std::string small = "# note\n\nsome text\n";
  const std::string large(300 * 1024, 'l');
  std::mt19937 rng(11);
  int lost = 0;
  int trials = 0;
  for (const bool linked : {false, true}) {
    for (const bool by_rename : {false, true}) {
      for (const std::string* base : {&small, &large}) {
        for (int trial = 0; trial < 60; ++trial, ++trials) {
          testing::TempDir dir(testing::home());
          const fs::path path = dir.path / "doc.md";
          write_file(path, *base);
          if (linked) fs::create_hard_link(path, dir.path / "other-name.md");
          const auto read = read_document(path, kLimit);
          ASSERT_TRUE(read);
          const std::string theirs = "theirs " + std::to_string(trial) + "\n" + *base;
          const auto delay = std::chrono::microseconds(std::uniform_int_distribution<int>(0, 4000)(rng));
          std::chrono::steady_clock::time_point opened;
          std::thread writer([&] {
            std::this_thread::sleep_for(delay);
            if (by_rename) return replace_by_rename(path, theirs);
            std::ofstream out(path, std::ios::binary);
            opened = std::chrono::steady_clock::now();
            out << theirs;
          });
          const auto saved = save_document(path, "mine\n" + *base, &read->stamp);
          const auto returned = std::chrono::steady_clock::now();
          writer.join();
          // Their text is in the file, or somewhere beside it.
          bool kept = read_file(path).starts_with("theirs ");
          for (const auto& entry : fs::directory_iterator(dir.path)) {
            if (entry.is_regular_file() && read_file(entry.path()) == theirs) kept = true;
          }
          const bool too_late = !linked && !by_rename && opened > returned;
          // Into a file with two names, rewritten in place, a write that lands in the moment before
          // ours is overwritten: the save reports that.
          const bool reported = linked && !by_rename && !saved;
          const bool silently = !kept && !too_late && !reported;
          lost += silently;
          if (silently) {
            ADD_FAILURE() << "lost: " << (linked ? "two names, " : "") << (by_rename ? "by rename, " : "in place, ")
                          << base->size() << " bytes, after " << delay.count() << " us: "
                          << (saved ? "saved" : saved.error().message());
          }
        }
      }
    }
  }
  EXPECT_EQ(lost, 0) << "of " << trials << " trials";
}

// Another program, a process of its own, that opens the note for writing now (before any save),
// truncates and writes it through that descriptor when told to, and closes it only when it goes.
struct OtherWriter {
  pid_t pid = -1;
  UniqueFd go;
  UniqueFd done;

  OtherWriter(const fs::path& path, std::string text) {
    const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    int to_child[2];
    int from_child[2];
    if (!fd || ::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::close(to_child[1]);
      ::close(from_child[0]);
      char byte;
      const bool ok = ::read(to_child[0], &byte, 1) == 1 && ::ftruncate(fd.get(), 0) == 0 &&
                      ::pwrite(fd.get(), text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
      [[maybe_unused]] const auto told = ::write(from_child[1], ok ? "1" : "0", 1);
      [[maybe_unused]] const auto gone = ::read(to_child[0], &byte, 1);  // until the test lets it go
      ::_exit(0);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    go = UniqueFd(to_child[1]);
    done = UniqueFd(from_child[0]);
  }
  // Lets it write and waits until it has; true when every byte went in.
  bool write_now() {
    char byte = 0;
    return ::write(go.get(), "x", 1) == 1 && ::read(done.get(), &byte, 1) == 1 && byte == '1';
  }
  ~OtherWriter() {
    go = UniqueFd();
    if (pid > 0) ::waitpid(pid, nullptr, 0);
  }
};

// Another program's doing in a save's last moment, where the save has no more checks to make before
// its bytes are in place or it returns: nothing of either text is lost, and the next save sees what
// the file holds. (When the save holds it off, it comes right after the save.)
TEST(SaveDocument, AnotherProgramInTheSavesLastMoment) {
  const std::string base = "# note\n\nsome text\n";
  const std::string mine = "mine\n" + base;
  const std::string theirs = "theirs, longer than ours\n" + base;
  std::unique_ptr<OtherWriter> writer;
  const auto writes = [&](const fs::path& path) -> std::function<void()> {
    writer = std::make_unique<OtherWriter>(path, theirs);
    return [&] { EXPECT_TRUE(writer->write_now()); };
  };
  struct Case {
    std::string name;
    bool linked;
    // Another program's doing, ready before the save, and what it does in the moment.
    std::function<std::function<void()>(const fs::path& path)> prepare;
    std::error_code error;
    // What the folder holds afterwards.
    std::function<void(const fs::path& dir)> check;
  };
  const Case cases[] = {
      {"a writer that opened the note before truncates and writes the file our save swapped out", false, writes,
       FileError::ChangedOnDisk,
       [&](const fs::path& dir) {
         EXPECT_EQ(read_file(dir / "doc.md"), mine);
         EXPECT_EQ(read_file(dir / "doc 2.md"), theirs);
       }},
      {"its own file renamed over ours", false,
       [&](const fs::path& path) -> std::function<void()> {
         return [&, path] { replace_by_rename(path, theirs); };
       },
       {}, [&](const fs::path& dir) { EXPECT_EQ(read_file(dir / "doc.md"), theirs); }},
      {"a file with two names, written in place by a writer that opened it before and closes it after",
       true, writes, FileError::ChangedOnDisk,
       [&](const fs::path& dir) {
         EXPECT_EQ(read_file(dir / "doc.md"), theirs);
         EXPECT_TRUE(fs::equivalent(dir / "doc.md", dir / "other-name.md"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir(testing::home());
    const fs::path path = dir.path / "doc.md";
    write_file(path, base);
    if (c.linked) fs::create_hard_link(path, dir.path / "other-name.md");
    const auto read = read_document(path, kLimit);
    ASSERT_TRUE(read);
    const auto doing = c.prepare(path);
    bool done = false;
    set_save_hook([&] {
      doing();
      done = true;
    });
    const auto saved = save_document(path, mine, &read->stamp);
    set_save_hook({});
    if (!done) doing();
    if (c.error) {
      ASSERT_FALSE(saved);
      EXPECT_EQ(saved.error(), c.error) << saved.error().message();
    } else {
      ASSERT_TRUE(saved) << saved.error().message();
      // The next save, against what this one answered, must not overwrite their text unseen.
      EXPECT_EQ(document_change(path, *saved), DiskChange::Changed);
      const auto next = save_document(path, mine + "more\n", &*saved);
      ASSERT_FALSE(next);
      EXPECT_EQ(next.error(), FileError::ChangedOnDisk) << next.error().message();
    }
    c.check(dir.path);
    EXPECT_TRUE(temporaries(dir.path).empty());
    writer.reset();
  }
}

}  // namespace
}  // namespace scrivlane
