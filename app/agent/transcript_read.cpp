/*
 * Reads one transcript on a worker watched by run_while_alive, and keeps reads away from a device
 * whose last read stalled. read_transcript stats the path and refuses devices counted in
 * hung_devices. It then runs read_now, which opens without blocking, streams lines into
 * read_record and beats the heartbeat on open and on each progress call. A shared Flight records,
 * under the map's lock, whether the read ended and whether the caller gave up. Whichever side acts
 * second settles the count, so a device is counted only while an abandoned read is still running.
 */
#include "app/agent/transcript_read.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <limits>
#include <map>
#include <memory>

#include "app/agent/line_reader.h"
#include "app/command/runtime.h"
#include "app/vault/vault_error.h"
#include "base/file.h"
#include "base/shared.h"

namespace scrivlane::agent {
namespace fs = std::filesystem;
namespace {

using Read = Result<TranscriptRead, ConversionFailure>;

// Devices with reads given up that have not returned yet, and how many. Never destroyed: the
// reads left behind may end while the process exits.
Shared<std::map<dev_t, std::size_t>>& hung_devices() {
  // The static is a reference to an object that is never freed, so it has no destructor.
  static auto& devices = *new Shared<std::map<dev_t, std::size_t>>;
  return devices;
}

// One read's fate, under hung_devices()'s lock.
struct Flight {
  bool landed = false;
  bool given_up = false;
};

ConversionFailure read_failure(const fs::path& transcript, const std::string& why) {
  return {"读取转录失败 " + vault::path_text(transcript) + ": " + why, true};
}

Read read_now(const fs::path& transcript, Dialect dialect, Heartbeat& heartbeat) {
  // Non-blocking, so that a pipe named like a transcript cannot hold the read.
  const UniqueFd fd = open_file(transcript, O_RDONLY | O_NONBLOCK);
  heartbeat.beat();
  if (!fd) return Err{read_failure(transcript, last_error().message())};
  struct stat st {};
  const bool known = ::fstat(fd.get(), &st) == 0;
  // An unknown size falls back to the largest value, and the modification time then stays 0.
  const std::uint64_t size = known ? static_cast<std::uint64_t>(st.st_size) : std::numeric_limits<std::uint64_t>::max();
  TranscriptRead read;
  read.modified = known ? static_cast<std::int64_t>(st.st_mtim.tv_sec) : 0;
  const auto failure = read_lines(
      fd.get(), size,
      [&](std::string_view line) {
        // A blank line is skipped. A line that fails to parse, or is not an object, is dropped
        // without failing the read.
        if (line.empty()) return;
        const auto record = json::parse(line);
        if (record && record->is_object()) read_record(dialect, *record, read.conversation);
      },
      [&] { heartbeat.beat(); });
  if (failure) return Err{read_failure(transcript, failure->message())};
  // Reached only once every line was read without error.
  finish_reading(read.conversation);
  return read;
}

}  // namespace

Read read_transcript(const fs::path& transcript, const SourceDef& source) {
  struct stat st {};
  if (::stat(transcript.c_str(), &st) != 0) return Err{read_failure(transcript, last_error().message())};
  const dev_t device = st.st_dev;
  // Checked before any thread starts: while an abandoned read on this device is counted, new reads
  // fail at once.
  if (hung_devices().lock()->contains(device)) {
    return Err{read_failure(transcript, "所在文件系统上一次读取仍无响应")};
  }
  auto flight = std::make_shared<Flight>();
  // Captures by value (path, dialect, the shared Flight), since the task may outlive this call.
  auto read = run_while_alive<Read>(kReadStall, [transcript, dialect = dialect_of(source), flight, device](Heartbeat& heartbeat) {
    Read done = read_now(transcript, dialect, heartbeat);
    auto devices = hung_devices().lock();
    flight->landed = true;
    // Decrements only when the caller already gave up and counted this device. The entry is erased
    // at zero so that contains() turns false.
    if (flight->given_up && --(*devices)[device] == 0) devices->erase(device);
    return done;
  });
  if (read) return std::move(*read);
  {
    auto devices = hung_devices().lock();
    // The read may land between the give-up and this lock. It then ran its check with given_up
    // false, so counting it here would never be undone.
    if (!flight->landed) {
      flight->given_up = true;
      ++(*devices)[device];
    }
  }
  return Err{read_failure(transcript, "读取 " + std::to_string(kReadStall.count()) + " 秒无响应，已放弃")};
}

}  // namespace scrivlane::agent
