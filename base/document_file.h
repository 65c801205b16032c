#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/result.h"

namespace scrivlane {

// A user's document on disk. Reading takes regular files only, up to a cap. Saving keeps what the
// user had: the file's mode and owner, the file a link points to, its other hard links, and a
// change another program made since the file was read, which fails the save instead of being lost,
// also when it lands while the save is under way. A file that is no longer where it was (moved,
// removed, or its name now a link that leads elsewhere) is neither read nor written through.

// What the file was when it was last read or written: enough to notice another program's change.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  std::size_t content_hash = 0;
  // Where the name led: the path with its final links followed, as text.
  std::filesystem::path target;

  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

struct DocumentRead {
  std::string bytes;
  FileStamp stamp;
};

// The whole file, as read_file reads it (no blocking open, the descriptor checked, at most `limit`
// bytes), with its stamp.
Result<DocumentRead, std::error_code> read_document(const std::filesystem::path& path, std::size_t limit);

// What became of the file at `path` since `expected`:
// - Gone: nothing is there any more (its folder renamed or removed too), or the name now leads to
//   another place than it did (a link put in its stead), which is not followed;
// - Changed: it holds other bytes;
// - None: the same bytes, or nothing we can tell (not a regular file, or not ours to open): a save
//   then reports its own failure.
enum class DiskChange { None, Changed, Gone };
DiskChange document_change(const std::filesystem::path& path, const FileStamp& expected);

// Writes `bytes` to `path` and answers the new stamp.
// - A link is followed: the file it points to is written and the link stays a link.
// - The file keeps its permission bits and, where permitted, its owner and group; a new file gets
//   0666 less the umask.
// - A file with other hard links is rewritten in place (write_in_place_at), any other replaced by
//   swapping the new file in (renameat2 RENAME_EXCHANGE), so that what it replaced is looked at
//   once it is out of the way. A file rewritten in place is not rewritten while another program
//   holds it open for writing (ChangedOnDisk): its bytes could land under ours unseen.
// - Refused, with nothing written: FileError::ReadOnly for a file without write permission for us or
//   on a read-only file system; FileError::NotRegular for a device or pipe, EISDIR for a folder.
// - With `expected`, what became of the file since then decides (document_change): Gone and
//   ChangedOnDisk are refused and the file left as it is. A change that lands during the save is
//   refused the same way: the file it replaced is swapped back, and a file rewritten in place is
//   read back. Bytes written into the replaced file after the swap (by a writer that had found it
//   before) up to the save's last step keep that file beside the note under a free name ("{stem}
//   2{.ext}", then 3, ...), and ChangedOnDisk is returned, though ours are in place. With
//   `overwrite`, the text goes where the file was whatever happened there: its folders are made
//   again, and a link that now leads elsewhere is replaced, not written through.
// - Without `expected`, whatever is on disk is replaced.
// - The stamp answered is that of the file written, taken from it, not from whatever the name leads
//   to by then: another program's file renamed over ours at once differs at the next save.
// - After a successful write, stale temporary files of earlier saves of this file are removed.
Result<FileStamp, std::error_code> save_document(const std::filesystem::path& path, std::string_view bytes,
                                                 const FileStamp* expected, bool overwrite = false);

// For tests that time another program's doing into a save's last moment: `hook` runs in every save,
// right after the swap put our file in place (the file it replaced had its first look), or right
// after the last look before a file with other hard links is rewritten in place. An empty function
// removes it.
void set_save_hook(std::function<void()> hook);

}  // namespace scrivlane
