/*
 * Runs the file reads and writes of open documents through run_with_deadline, which gives an error
 * after the deadline instead of waiting. Saves and checks take a job under the sessions lock, do
 * the file work outside it, and report back under the lock inside the same task.
 */
#include "app/session/file_calls.h"

#include <chrono>
#include <utility>

#include "app/command/runtime.h"
#include "app/session/line_breaks.h"
#include "base/utf8.h"

namespace scrivlane::session {

namespace fs = std::filesystem;

Result<OpenedFile, SessionError> read_to_open(const fs::path& path) {
  auto read = run_with_deadline<Result<DocumentRead, std::error_code>>(
      std::chrono::seconds(kReadDeadlineSeconds), [path] { return read_document(path, kDocumentLimit); });
  // An empty outer result means the deadline passed; the inner one carries the read's own error.
  if (!read) return Err{SessionError{SessionError::Kind::TimedOut, {}, {}}};
  if (!*read) return Err{read_error(read->error())};
  DocumentRead& file = **read;
  if (!is_valid_utf8(file.bytes)) return Err{SessionError{SessionError::Kind::NotUtf8, {}, {}}};
  // Most files hold no "\r": then they are taken as they are, without counting their line breaks.
  const LineBreak style = file.bytes.find('\r') == std::string::npos ? LineBreak::Lf : dominant_line_break(file.bytes);
  make_lf(file.bytes);
  return OpenedFile{std::move(file.bytes), style, file.stamp};
}

Result<FileStamp, std::error_code> write_job(const SaveJob& job) {
  return save_document(job.path, job.bytes, &job.expected, job.overwrite);
}

Status<SessionError> save_open_document(const SharedSessions& sessions, const fs::path& path, bool overwrite) {
  auto job = sessions->lock()->begin_save(path, overwrite);
  if (!job) return Err{job.error()};
  // The task holds its own sessions handle and the job, so it can still call end_save after this
  // function has returned WriteTimedOut.
  auto saved = run_with_deadline<Result<FileStamp, std::error_code>>(
      std::chrono::seconds(kWriteDeadlineSeconds), [sessions, job = std::move(*job)] {
        auto written = write_job(job);
        sessions->lock()->end_save(job, written);
        return written;
      });
  if (!saved) return Err{SessionError{SessionError::Kind::WriteTimedOut, {}, {}}};
  if (!*saved) return Err{save_error(saved->error())};
  return Unit{};
}

Result<DiskChange, SessionError> check_open_document(const SharedSessions& sessions, const fs::path& path) {
  auto job = sessions->lock()->begin_check(path);
  if (!job) return Err{job.error()};
  // No job means another call on the file is under way, which counts as unchanged.
  if (!*job) return DiskChange::None;
  auto change = run_with_deadline<DiskChange>(std::chrono::seconds(kReadDeadlineSeconds), [sessions, job = **job] {
    const DiskChange seen = document_change(job.path, job.expected);
    // end_check decides whether the look still stands; one overtaken by a save reports None.
    return sessions->lock()->end_check(job) ? seen : DiskChange::None;
  });
  if (!change) return Err{SessionError{SessionError::Kind::TimedOut, {}, {}}};
  return *change;
}

}  // namespace scrivlane::session
