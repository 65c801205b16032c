#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace scrivlane::agent {

// Transcripts are read as a stream of lines, never whole: one read buffer, plus a line longer than
// the buffer held once at its exact size, however large the file.

// Lines longer than this are skipped without being held (no conversation record is that long).
inline constexpr std::size_t kMaxLineBytes = 64u << 20;

// Why a transcript could not be read: the system's error.
struct ReadFailure {
  std::error_code error;
  std::string message() const { return error.message(); }
};

// Calls `line` for each line of the first `size` bytes of the open file (fewer when it ends
// sooner): lines split at line feeds, one trailing carriage return removed; a last line without its
// line feed (a transcript still being written) is passed too. The view is valid during the call only.
// Bytes that are not UTF-8 are passed as U+FFFD, so one bad byte costs one character, not the
// transcript; a last line torn inside a character thus ends in U+FFFD and, like any torn line,
// does not parse. `answered`, when given, is called after every read the system answered: a sign
// of life for a caller that gives up reads that hang.
std::optional<ReadFailure> read_lines(int fd, std::uint64_t size, const std::function<void(std::string_view)>& line,
                                      const std::function<void()>& answered = {});

}  // namespace scrivlane::agent
