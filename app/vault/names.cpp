#include "app/vault/names.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/vault/paths.h"
#include "base/atomic_write.h"
#include "base/file.h"
#include "base/utf8.h"
#include "md/unicode_space.h"

namespace scrivlane::vault {
namespace fs = std::filesystem;
namespace {

// renameat(2) that fails with EEXIST instead of replacing `to`. A file system without the flag
// falls back to a test and a plain rename.
int rename_no_replace(int from, const std::string& from_name, int to, const std::string& to_name) {
  if (::renameat2(from, from_name.c_str(), to, to_name.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  struct stat info {};
  if (::fstatat(to, to_name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return -1;
  }
  return ::renameat(from, from_name.c_str(), to, to_name.c_str());
}

struct Candidate {
  std::string name;
  unsigned n = 1;
};

// From the `first` name on: the first under which nothing exists (a dangling link counts as free), or `own`.
Candidate first_free(const Folder& folder, const NameSequence& names, const std::optional<std::string>& own,
                     unsigned first) {
  for (unsigned n = first;; ++n) {
    std::string candidate = names(n);
    struct stat info {};
    if (candidate == own || ::fstatat(folder.fd.get(), candidate.c_str(), &info, 0) != 0) return {candidate, n};
  }
}

// A file name's stem and extension: the text before and after the last dot, when that dot is not
// the first character. An empty or non-UTF-8 extension counts as none; a stem that is not UTF-8
// is the whole name.
struct SplitName {
  std::string stem;
  std::string extension;
};

SplitName split_extension(const std::string& file_name) {
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {file_name, {}};
  SplitName split{file_name.substr(0, dot), file_name.substr(dot + 1)};
  if (!is_valid_utf8(split.stem)) split.stem = file_name;
  if (!is_valid_utf8(split.extension)) split.extension.clear();
  return split;
}

}  // namespace

std::string note_stem(const std::optional<std::string>& name) {
  std::string text;
  if (name) {
    if (const auto last = file_name_of(*name)) text = lossy_utf8(*last);
  }
  std::string_view stem = md::trim_dots_and_white_space(text);
  if (stem.ends_with(".md")) stem.remove_suffix(3);
  else if (stem.ends_with(".markdown")) stem.remove_suffix(9);
  stem = md::trim_white_space(stem);
  return stem.empty() ? std::string(kUntitled) : std::string(stem);
}

std::string adopted_stem(const fs::path& source) {
  std::string stem;
  if (const auto name = file_name_of(source)) {
    const std::size_t dot = name->rfind('.');
    stem = lossy_utf8(dot == std::string::npos || dot == 0 ? *name : name->substr(0, dot));
  }
  // Dots inside and at the end are kept; leading ones would hide the note from the tree.
  std::string_view trimmed = md::trim_white_space(stem);
  while (trimmed.starts_with('.')) trimmed = md::trim_white_space(trimmed.substr(1));
  return trimmed.empty() ? std::string(kUntitled) : std::string(trimmed);
}

NameSequence note_names(std::string stem) {
  return [stem = std::move(stem)](unsigned n) {
    return n == 1 ? stem + ".md" : stem + " " + std::to_string(n) + ".md";
  };
}

NameSequence move_names(const std::string& file_name) {
  return [file_name, split = split_extension(file_name)](unsigned n) {
    if (n == 1) return file_name;
    std::string name = split.stem + " " + std::to_string(n);
    return split.extension.empty() ? name : name + "." + split.extension;
  };
}

NameSequence folder_names(std::string name) {
  return [name = std::move(name)](unsigned n) { return n == 1 ? name : name + " " + std::to_string(n); };
}

Claim claim_exact(const Folder& folder, const std::string& name, ClaimKind kind) {
  const fs::path path = folder.path / name;
  if (holds_nul(name)) return {path, false, std::error_code(EINVAL, std::system_category())};
  if (kind == ClaimKind::Folder) {
    if (::mkdirat(folder.fd.get(), name.c_str(), 0777) == 0) return {path, true, {}};
  } else if (UniqueFd(::openat(folder.fd.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666))) {
    return {path, true, {}};
  }
  return {path, false, last_error()};
}

Claim claim_path(const Folder& folder, const NameSequence& names, const std::optional<std::string>& own,
                 ClaimKind kind) {
  remove_dead_writers_temp_files(folder.fd.get());
  for (unsigned n = 1;; ++n) {
    const std::string candidate = names(n);
    if (candidate == own) return {folder.path / candidate, false, {}};
    Claim claim = claim_exact(folder, candidate, kind);
    if (claim.reserved || claim.error != std::errc::file_exists) return claim;
  }
}

void release_claim(const Folder& folder, const Claim& claim) {
  const std::string name = claim.path.filename().native();
  struct stat info {};
  // Only our own empty file: never something that replaced it meanwhile.
  if (claim.reserved && ::fstatat(folder.fd.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(info.st_mode) && info.st_size == 0) {
    ::unlinkat(folder.fd.get(), name.c_str(), 0);
  }
}

Result<fs::path, std::error_code> rename_to_free(int from, const std::string& from_name, const Folder& to,
                                                 const NameSequence& names, const std::optional<std::string>& own) {
  for (unsigned n = 1;;) {
    const Candidate target = first_free(to, names, own, n);
    const fs::path path = to.path / target.name;
    if (target.name == own) return path;
    if (rename_no_replace(from, from_name, to.fd.get(), target.name) == 0) return path;
    // Taken since the test, or a dangling link: go on with the next name.
    if (errno != EEXIST) return Err{last_error()};
    n = target.n + 1;
  }
}

}  // namespace scrivlane::vault
