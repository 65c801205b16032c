#include "app/agent/line_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "base/file.h"
#include "base/utf8.h"

namespace scrivlane::agent {
namespace {

constexpr std::size_t kChunkBytes = 1u << 20;

// Hands complete lines on, holding only the unfinished one between chunks.
class LineSplitter {
 public:
  explicit LineSplitter(const std::function<void(std::string_view)>& line) : line_(line) {}

  // False when a line is not UTF-8.
  bool feed(std::string_view chunk) {
    std::size_t start = 0;
    for (std::size_t lf; (lf = chunk.find('\n', start)) != std::string_view::npos; start = lf + 1) {
      const std::string_view piece = chunk.substr(start, lf - start);
      if (skipping_) {
        skipping_ = false;
        continue;
      }
      if (pending_.empty()) {
        if (!pass(piece)) return false;
      } else {
        pending_ += piece;
        const bool ok = pass(pending_);
        pending_.clear();
        if (!ok) return false;
      }
    }
    hold(chunk.substr(start));
    return true;
  }

  bool finish() {
    if (skipping_ || pending_.empty()) return true;
    const bool ok = pass(pending_);
    pending_.clear();
    return ok;
  }

 private:
  void hold(std::string_view rest) {
    if (skipping_) return;
    if (pending_.size() + rest.size() > kMaxLineBytes) {
      skipping_ = true;
      std::string().swap(pending_);
      return;
    }
    pending_ += rest;
  }

  bool pass(std::string_view text) {
    if (text.size() > kMaxLineBytes) return true;
    if (text.ends_with('\r')) text.remove_suffix(1);
    if (!is_valid_utf8(text)) return false;
    line_(text);
    return true;
  }

  const std::function<void(std::string_view)>& line_;
  std::string pending_;
  bool skipping_ = false;
};

}  // namespace

std::string ReadFailure::message() const {
  return error ? error.message() : "stream did not contain valid UTF-8";
}

std::optional<ReadFailure> read_lines(int fd, std::uint64_t size, const std::function<void(std::string_view)>& line) {
  LineSplitter splitter(line);
  std::vector<char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(kChunkBytes, std::max<std::uint64_t>(size, 1))));
  for (std::uint64_t left = size; left > 0;) {
    const ssize_t got = ::read(fd, buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), left)));
    if (got < 0) {
      if (errno == EINTR) continue;
      return ReadFailure{last_error()};
    }
    if (got == 0) break;
    left -= static_cast<std::uint64_t>(got);
    if (!splitter.feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)))) return ReadFailure{};
  }
  if (!splitter.finish()) return ReadFailure{};
  return std::nullopt;
}

}  // namespace scrivlane::agent
