#pragma once

#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>

namespace scrivlane {

// Files that must never be left half written go through here: the bytes are written to a
// temporary sibling, flushed to stable storage, and renamed over the target. A reader sees the old
// file or the new one. No folder is created; the new file gets mode 0666 less the umask.

// The temporary sibling for `target`: "." + file name + ".scrivlane-tmp-" + pid + "-" + n, where n
// comes from one process-wide counter starting at 0.
std::filesystem::path temp_sibling_path(const std::filesystem::path& target);

// Replaces `target` with exactly `bytes`. On failure the target is untouched and the temporary file removed.
std::error_code write_atomic(const std::filesystem::path& target, std::string_view bytes);

// Like write_atomic, for content held in pieces (a heading and a long body): written in order,
// never joined in memory first.
std::error_code write_atomic(const std::filesystem::path& target, std::span<const std::string_view> pieces);

// Like write_atomic, for files that hold secrets: the new file has mode 0600 whatever the umask,
// from its creation on.
std::error_code write_atomic_owner_only(const std::filesystem::path& target, std::string_view bytes);

// Replaces `target` with a copy of `source`, streamed through a fixed 8 KiB buffer.
std::error_code copy_atomic(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace scrivlane
