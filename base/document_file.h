#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "base/result.h"

namespace scrivlane {

// A user's document on disk. Reading takes regular files only, up to a cap. Saving keeps what the
// user had: the file's mode and owner, the file a link points to, its other hard links, and a
// change another program made since the file was read, which fails the save instead of being lost.

// What the file was when it was last read or written: enough to notice another program's change.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  std::size_t content_hash = 0;

  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

struct DocumentRead {
  std::string bytes;
  FileStamp stamp;
};

// The whole file, as read_file reads it (no blocking open, the descriptor checked, at most `limit`
// bytes), with its stamp.
Result<DocumentRead, std::error_code> read_document(const std::filesystem::path& path, std::size_t limit);

// Whether the file at `path` (a final link followed) holds other bytes now than `expected` says. A
// file that is gone, or is no longer a regular file we can open, counts as unchanged: a save then
// writes it again or reports its own failure.
bool document_changed(const std::filesystem::path& path, const FileStamp& expected);

// Writes `bytes` to `path` and answers the new stamp.
// - A link is followed: the file it points to is written and the link stays a link.
// - The file keeps its permission bits and, where permitted, its owner and group; a new file gets
//   0666 less the umask.
// - A file with other hard links is rewritten in place (write_in_place_at), any other replaced
//   atomically (write_atomic_at).
// - Refused, with nothing written: FileError::ReadOnly for a file without write permission for us or
//   on a read-only file system; FileError::NotRegular for a device or pipe, EISDIR for a folder;
//   FileError::ChangedOnDisk when `expected` is given and the file now holds other bytes than it
//   did then (a file since removed is simply written again). Without `expected`, whatever is on
//   disk is replaced.
// - After a successful write, stale temporary files of earlier saves of this file are removed.
Result<FileStamp, std::error_code> save_document(const std::filesystem::path& path, std::string_view bytes,
                                                 const FileStamp* expected);

}  // namespace scrivlane
