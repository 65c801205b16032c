#pragma once

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include <sys/stat.h>

#include "base/result.h"

namespace scrivlane {

// Files that must never be left half written go through here: the bytes are written to a
// temporary sibling, flushed to stable storage, and renamed over the target. A reader sees the old
// file or the new one. No folder is created; the new file gets mode 0666 less the umask unless the
// caller asks for other attributes. A link found at the temporary name is never written through.

// The temporary sibling for `target`: "." + file name + ".scrivlane-tmp-" + pid + "-" + n, where n
// comes from one process-wide counter starting at 0. A file name longer than 208 bytes is cut
// (at a UTF-8 character boundary) and marked with "~" and a hash of the whole name, 208 bytes in
// all, so that the temporary name stays within NAME_MAX (255).
std::filesystem::path temp_sibling_path(const std::filesystem::path& target);
// The same name for a file name alone.
std::string temp_sibling_name(const std::string& file_name);

// Replaces `target` with exactly `bytes`. On failure the target is untouched and the temporary file removed.
std::error_code write_atomic(const std::filesystem::path& target, std::string_view bytes);

// Like write_atomic, for content held in pieces (a heading and a long body): written in order,
// never joined in memory first.
std::error_code write_atomic(const std::filesystem::path& target, std::span<const std::string_view> pieces);

// Like write_atomic, for files that hold secrets: the new file has mode 0600 whatever the umask,
// from its creation on.
std::error_code write_atomic_owner_only(const std::filesystem::path& target, std::string_view bytes);

// Replaces `target` with a copy of `source`, streamed through a fixed 8 KiB buffer. The source
// must be a regular file (see read_file); nothing is created otherwise.
std::error_code copy_atomic(const std::filesystem::path& source, const std::filesystem::path& target);

// What a saved file keeps of the file it replaces: its permission bits exactly and, where the
// system permits (changing the owner usually is not), its owner and group.
struct KeptAttributes {
  unsigned mode = 0;
  unsigned owner = 0;
  unsigned group = 0;
};

// write_atomic for the entry `name` of the folder open as `dir` (any handle, O_PATH will do), so
// that the folder cannot change under the write. With `keep`, the new file gets those attributes.
std::error_code write_atomic_at(int dir, const std::string& name, std::string_view bytes,
                                const KeptAttributes* keep = nullptr);

// The first half of a write whose final name is chosen afterwards: `bytes` go to a new temporary
// sibling of `name` in the folder open as `dir`, created exclusively (nothing already there is
// taken over, no link followed), synced and closed; with `keep`, it gets those attributes. Answers
// the temporary name; on failure nothing is left of it. The caller renames it into place, or removes it.
Result<std::string, std::error_code> write_new_temp_at(int dir, const std::string& name, std::string_view bytes,
                                                       const KeptAttributes* keep = nullptr);

// For a file with other hard links, which a rename would split from them: the room for the new
// length is reserved first (a full disk fails the write before any byte of the file changes), a
// whole copy goes to a temporary sibling, then the file's own bytes are rewritten, truncated and
// synced, and the copy removed. Should the rewrite fail part-way, the copy stays behind as the one
// whole version. `unchanged`, called on the open file just before its bytes are rewritten, may
// refuse the write with its error; and when the file holds other bytes than ours once written (a
// writer that came in meanwhile), FileError::ChangedOnDisk is returned. From that last look until
// our bytes are in, every other open of the file waits (a write lease, where the system gives one
// and the caller holds no other descriptor of the file); a file another program holds open for
// writing is not rewritten (ChangedOnDisk), as its bytes could land under ours unseen. With
// `written`, the state of the file written is answered there.
std::error_code write_in_place_at(int dir, const std::string& name, std::string_view bytes, const KeptAttributes& keep,
                                  const std::function<std::error_code(int fd)>& unchanged = {},
                                  struct stat* written = nullptr);

// Removes the temporary siblings of `name` in `dir` that no write still uses: this process's own
// (a file's saves run one at a time), those of a process that has ended, and any older than an
// hour (a process id used again). Only regular files of exactly our naming are touched.
void remove_stale_temp_siblings(int dir, const std::string& name);

// Removes the temporary files of any name in `dir` that writers since ended left behind (or older
// than an hour, a process id used again); never this process's, which may be in use.
void remove_dead_writers_temp_files(int dir);

}  // namespace scrivlane
