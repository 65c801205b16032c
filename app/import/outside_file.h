#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "base/result.h"

namespace scrivlane::imports {

// Looks at and reads the files a user drops. They may lie on a file system that never answers (a
// dead network share, a hung FUSE mount), so each call runs through run_with_deadline and is waited
// for kOutsideDeadlineSeconds at most; then it fails with FileError::TimedOut while the call goes on
// alone on its own thread until the file system answers.
inline constexpr int kOutsideDeadlineSeconds = 10;

// stat(2), links followed.
Result<struct stat, std::error_code> stat_outside(const std::filesystem::path& path);

// read_file: a regular file only, at most `limit` bytes.
Result<std::string, std::error_code> read_outside(const std::filesystem::path& path, std::size_t limit);

// The reason shown for a failed look or read: the system's text, or that the file system did not
// answer in time.
std::string outside_error_text(std::error_code error);

}  // namespace scrivlane::imports
