#include "app/agent/line_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "base/file.h"
#include "base/result.h"
#include "base/utf8.h"

namespace scrivlane::agent {
namespace {

constexpr std::size_t kChunkBytes = 256u << 10;

using Read = Result<std::size_t, std::error_code>;

// Up to `length` bytes at `offset`; fewer only where the file ends. `answered` hears of every read
// that returned.
Read read_at(int fd, char* out, std::size_t length, std::uint64_t offset, const std::function<void()>& answered) {
  std::size_t done = 0;
  while (done < length) {
    const ssize_t got = ::pread(fd, out + done, length - done, static_cast<off_t>(offset + done));
    if (answered) answered();
    if (got < 0) {
      if (errno == EINTR) continue;
      return Err{last_error()};
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

// The length of the line at `offset` (up to its line feed, or to where the data ends), found by
// reading ahead through `buffer` without holding the line.
Read line_length(int fd, std::vector<char>& buffer, std::uint64_t offset, std::uint64_t end,
                 const std::function<void()>& answered) {
  std::size_t length = 0;
  while (offset + length < end) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), end - offset - length));
    const Read got = read_at(fd, buffer.data(), want, offset + length, answered);
    if (!got) return got;
    const std::string_view chunk(buffer.data(), *got);
    if (const std::size_t lf = chunk.find('\n'); lf != std::string_view::npos) return length + lf;
    length += *got;
    if (*got < want) break;
  }
  return length;
}

// Hands one line on, without its carriage return, ill-formed bytes as U+FFFD.
void pass(std::string_view text, const std::function<void(std::string_view)>& line) {
  if (text.ends_with('\r')) text.remove_suffix(1);
  if (is_valid_utf8(text)) line(text);
  else line(lossy_utf8(text));
}

}  // namespace

std::optional<ReadFailure> read_lines(int fd, std::uint64_t size, const std::function<void(std::string_view)>& line,
                                      const std::function<void()>& answered) {
  std::vector<char> buffer(static_cast<std::size_t>(std::clamp<std::uint64_t>(size, 1, kChunkBytes)));
  // Kept from one long line to the next: allocating each afresh costs more than parsing it.
  std::string long_line;
  // Each read starts where a line starts; complete lines are passed straight from the buffer.
  for (std::uint64_t offset = 0; offset < size;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - offset));
    const Read got = read_at(fd, buffer.data(), want, offset, answered);
    if (!got) return ReadFailure{got.error()};
    const std::string_view chunk(buffer.data(), *got);
    const bool data_ends = *got < want || offset + *got == size;
    std::size_t start = 0;
    for (std::size_t lf; (lf = chunk.find('\n', start)) != std::string_view::npos; start = lf + 1) {
      pass(chunk.substr(start, lf - start), line);
    }
    if (data_ends) {
      if (start < chunk.size()) pass(chunk.substr(start), line);
      break;
    }
    if (start > 0) {
      offset += start;
      continue;
    }
    // A line longer than the buffer: held once, at its exact size, or skipped when over the limit.
    const Read length = line_length(fd, buffer, offset, size, answered);
    if (!length) return ReadFailure{length.error()};
    if (*length <= kMaxLineBytes) {
      long_line.resize(*length);
      const Read read = read_at(fd, long_line.data(), long_line.size(), offset, answered);
      if (!read) return ReadFailure{read.error()};
      long_line.resize(*read);
      pass(long_line, line);
    }
    offset += *length + 1;
  }
  return std::nullopt;
}

}  // namespace scrivlane::agent
