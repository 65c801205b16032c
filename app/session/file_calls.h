#pragma once

#include <filesystem>

#include "app/session/session_error.h"
#include "app/session/sessions.h"
#include "base/document_file.h"
#include "base/result.h"

namespace scrivlane::session {

// The file calls of the open documents: made outside the sessions lock, each given a deadline, one
// save per file at a time. A document on a share that stopped answering then costs that document an
// error, and every other document command goes on.

// Reads `path` to open it, waiting kReadDeadlineSeconds at most.
Result<OpenedFile, SessionError> read_to_open(const std::filesystem::path& path);

// A save's write, as the job says (no lock needed).
Result<FileStamp, std::error_code> write_job(const SaveJob& job);

// doc_save: the text is taken under the lock, written outside it, and waited for
// kWriteDeadlineSeconds at most. A write given up on records its stamp when it ends after all; until
// then later saves of that file are refused at once instead of piling up behind it.
Status<SessionError> save_open_document(const SharedSessions& sessions, const std::filesystem::path& path,
                                        bool overwrite);

// doc_check and the watcher: what became of the file since it was read or written, looked at outside
// the lock within kReadDeadlineSeconds. A look that a save overtook, or made while another call on
// the file is still under way, answers DiskChange::None.
Result<DiskChange, SessionError> check_open_document(const SharedSessions& sessions, const std::filesystem::path& path);

}  // namespace scrivlane::session
