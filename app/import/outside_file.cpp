/*
 * Runs stat and read_file through run_with_deadline, so a file system that never answers yields
 * FileError::TimedOut after kOutsideDeadlineSeconds instead of blocking the caller.
 * outside_error_text turns either kind of failure into shown text.
 */
#include "app/import/outside_file.h"

#include <chrono>

#include "app/command/runtime.h"
#include "base/file.h"

namespace scrivlane::imports {
namespace {

template <class T>
Result<T, std::error_code> within_deadline(std::function<Result<T, std::error_code>()> work) {
  auto done = run_with_deadline(std::chrono::seconds(kOutsideDeadlineSeconds), std::move(work));
  // An empty result means the deadline passed. Errors from the work itself pass through unchanged.
  if (!done) return Err{std::error_code(FileError::TimedOut)};
  return std::move(*done);
}

}  // namespace

Result<struct stat, std::error_code> stat_outside(const std::filesystem::path& path) {
  // The path is captured by value because the lambda may keep running on its own thread after this
  // call has returned.
  return within_deadline<struct stat>([path]() -> Result<struct stat, std::error_code> {
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0) return Err{last_error()};
    return info;
  });
}

Result<std::string, std::error_code> read_outside(const std::filesystem::path& path, std::size_t limit) {
  return within_deadline<std::string>([path, limit] { return read_file(path, limit); });
}

std::string outside_error_text(std::error_code error) {
  if (error == FileError::TimedOut) return std::to_string(kOutsideDeadlineSeconds) + " 秒内没有应答，已放弃";
  return error.message();
}

}  // namespace scrivlane::imports
