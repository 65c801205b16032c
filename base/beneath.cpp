#include "base/beneath.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#ifdef SYS_openat2
#include <linux/openat2.h>
#endif

namespace scrivlane {
namespace {

namespace fs = std::filesystem;

constexpr int kMaxLinks = 40;

UniqueFd open_at(int dir, const std::string& name, int flags, unsigned mode) {
  int fd;
  do fd = ::openat(dir, name.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode));
  while (fd < 0 && errno == EINTR);
  return UniqueFd(fd);
}

Result<UniqueFd, std::error_code> opened(UniqueFd fd) {
  if (!fd) return Err{last_error()};
  return fd;
}

bool is_link(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && S_ISLNK(info.st_mode);
}

// The components of a path text, without empty and "." pieces.
std::vector<std::string> components(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  while (from <= text.size()) {
    std::size_t slash = text.find('/', from);
    if (slash == std::string_view::npos) slash = text.size();
    const std::string_view part = text.substr(from, slash - from);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    from = slash + 1;
  }
  return parts;
}

void push_front(std::deque<std::string>& pending, const std::vector<std::string>& parts) {
  pending.insert(pending.begin(), parts.begin(), parts.end());
}

// The text of the link open (O_PATH | O_NOFOLLOW) as `link`: read from the handle, so it is the
// link that was opened, not whatever holds its name now.
Result<std::string, std::error_code> link_text(int link) {
  std::string text(256, '\0');
  for (;;) {
    const ssize_t got = ::readlinkat(link, "", text.data(), text.size());
    if (got < 0) return Err{last_error()};
    if (static_cast<std::size_t>(got) < text.size()) {
      text.resize(static_cast<std::size_t>(got));
      return text;
    }
    text.resize(text.size() * 2);
  }
}

}  // namespace

Result<UniqueFd, std::error_code> open_beneath_by_steps(int dir, const fs::path& rel, int flags, unsigned mode,
                                                        const fs::path& dir_real) {
  if (holds_nul(rel.native())) return Err{errno_code(EINVAL)};
  if (rel.native().starts_with('/')) return Err{errno_code(EXDEV)};
  std::deque<std::string> pending;
  push_front(pending, components(rel.native()));
  std::vector<UniqueFd> entered;  // the folders walked into below `dir`, innermost last
  const auto here = [&] { return entered.empty() ? dir : entered.back().get(); };
  const std::vector<std::string> real = dir_real.empty() ? std::vector<std::string>() : components(dir_real.native());
  int links = 0;
  // A link's text takes the place of its name. An absolute one leaves `dir` at once, unless it
  // names a place under `dir_real`: that is walked again from `dir`.
  const auto walk_link = [&](int link) -> std::error_code {
    if (++links > kMaxLinks) return errno_code(ELOOP);
    auto text = link_text(link);
    if (!text) return text.error();
    std::vector<std::string> parts = components(*text);
    if (text->starts_with('/')) {
      if (real.empty() || parts.size() < real.size() || !std::equal(real.begin(), real.end(), parts.begin())) {
        return errno_code(EXDEV);
      }
      parts.erase(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(real.size()));
      entered.clear();
    }
    push_front(pending, parts);
    return {};
  };

  while (!pending.empty()) {
    const std::string name = std::move(pending.front());
    pending.pop_front();
    const bool last = pending.empty();
    if (name == "..") {
      if (entered.empty()) return Err{errno_code(EXDEV)};
      entered.pop_back();
      continue;
    }
    if (!last) {
      UniqueFd step = open_at(here(), name, O_PATH | O_NOFOLLOW, 0);
      if (!step) return Err{last_error()};
      struct stat info {};
      if (::fstat(step.get(), &info) != 0) return Err{last_error()};
      if (S_ISDIR(info.st_mode)) {
        entered.push_back(std::move(step));
      } else if (!S_ISLNK(info.st_mode)) {
        return Err{errno_code(ENOTDIR)};
      } else if (const std::error_code error = walk_link(step.get())) {
        return Err{error};
      }
      continue;
    }
    // The last name gets the caller's flags. A new file made exclusively, or a name the caller
    // does not want followed, is opened as it is; any other link is walked like the ones before.
    if ((flags & O_NOFOLLOW) || (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) {
      return opened(open_at(here(), name, flags, mode));
    }
    UniqueFd target = open_at(here(), name, flags | O_NOFOLLOW, mode);
    if (target && !((flags & O_PATH) && is_link(target.get()))) return target;
    // O_NOFOLLOW refuses a link with ELOOP, or with ENOTDIR when a folder was asked for.
    if (!target && errno != ELOOP && errno != ENOTDIR) return Err{last_error()};
    const std::error_code refused = target ? std::error_code() : last_error();
    const UniqueFd link = open_at(here(), name, O_PATH | O_NOFOLLOW, 0);
    if (!link) return Err{last_error()};
    if (!is_link(link.get())) {
      if (refused) return Err{refused};
      return Err{errno_code(ELOOP)};
    }
    if (const std::error_code error = walk_link(link.get())) return Err{error};
  }
  // Everything walked: the folder reached is what was asked for ("", "a/..", a link to ".").
  return opened(open_at(here(), ".", flags, mode));
}

Result<UniqueFd, std::error_code> open_beneath(int dir, const fs::path& rel, int flags, unsigned mode,
                                               const fs::path& dir_real) {
#ifdef SYS_openat2
  if (holds_nul(rel.native())) return Err{errno_code(EINVAL)};
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const char* name = rel.empty() ? "." : rel.c_str();
  for (int attempt = 0; attempt < 8; ++attempt) {
    const long fd = ::syscall(SYS_openat2, dir, name, &how, sizeof how);
    if (fd >= 0) return UniqueFd(static_cast<int>(fd));
    // EAGAIN: a rename elsewhere made the kernel unsure that a ".." stayed beneath; try again.
    if (errno == EINTR || errno == EAGAIN) continue;
    // No openat2 (an older kernel, or a sandbox that filters it): walk by hand instead. An absolute
    // link the kernel refused may still name a place inside, which only the steps can tell.
    if (errno == ENOSYS || errno == EPERM || (errno == EXDEV && !dir_real.empty())) break;
    return Err{last_error()};
  }
#endif
  return open_beneath_by_steps(dir, rel, flags, mode, dir_real);
}

}  // namespace scrivlane
