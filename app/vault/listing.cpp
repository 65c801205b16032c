/*
 * Builds the workspace listing by a depth-first walk over directory handles: collect opens the
 * root, and a Walk records each note, attachment and folder, descending into subfolders by openat
 * on the parent's handle. The Walk shares one output vector and a stack of device and inode pairs,
 * pushed on entering a folder and popped on leaving it, which stops cycles through links.
 * list_workspace sorts the result by relative path, and notes_json serialises it.
 */
#include "app/vault/listing.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "app/vault/paths.h"
#include "base/file.h"
#include "base/json_writer.h"
#include "base/utf8.h"

namespace scrivlane::vault {
namespace fs = std::filesystem;
namespace {

// The text after the last dot of a file name, when that dot is not its first character.
std::string_view extension_of(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // ".md" has no extension, and "a.tar.md" gives "md".
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

std::string_view file_kind(std::string_view name) {
  const std::string_view extension = extension_of(name);
  // Compared case-sensitively, so "NOTE.MD" is no note, unlike attachment_kind, which lowercases.
  if (extension == "md" || extension == "markdown") return "note";
  if (!attachment_kind(fs::path(name)).empty()) return "attachment";
  return {};
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

struct Walk {
  std::vector<VaultNote>& list;
  fs::path real_root;
  // The folders being walked, by device and inode: a link back to one of them is not followed.
  std::vector<std::pair<dev_t, ino_t>> ancestors;

  // Folders count toward the limit too; once it is reached, every level of the walk stops.
  bool full() const { return list.size() >= kListLimit; }

  // Whether what a link inside the workspace points to is inside the root too.
  bool link_stays_inside(const std::string& path) const {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    // When realpath fails, for example on a dangling link, the link is kept and later judged by
    // its name alone.
    return real == nullptr || starts_with_path(real.get(), real_root);
  }

  // Lists the folder open as `handle` (taken over), whose path is `path` and relative path `rel`.
  void folder(UniqueFd handle, const std::string& path, const std::string& rel) {
    const int fd = handle.get();
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
    if (!dir) return;
    // Released only once fdopendir has succeeded, so on failure UniqueFd closes the descriptor.
    handle.release();  // the directory stream owns it now
    struct stat own {};
    // This return comes before the push, so the pop at the end stays balanced.
    if (::fstat(fd, &own) != 0) return;
    ancestors.emplace_back(own.st_dev, own.st_ino);
    while (const dirent* entry = ::readdir(dir.get())) {
      // Checked before each entry, so a full list also stops folders further up the walk.
      if (full()) break;
      const std::string_view name = entry->d_name;
      // Skips dot files along with "." and "..".
      if (name.starts_with('.')) continue;
      std::string entry_path = path;
      // The root path may already end with '/'.
      if (!entry_path.ends_with('/')) entry_path += '/';
      entry_path += name;
      std::string entry_rel = rel.empty() ? std::string(name) : rel + "/" + std::string(name);

      bool is_dir = entry->d_type == DT_DIR;
      // DT_UNKNOWN comes from file systems that give no type, so a stat decides; flags 0 follow a
      // link to its target.
      if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
        if (entry->d_type == DT_LNK && !link_stays_inside(entry_path)) continue;
        struct stat info {};
        // Unreadable metadata (a dangling link): judged by the name alone.
        is_dir = ::fstatat(fd, entry->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
      }
      if (!is_dir) {
        const std::string_view kind = file_kind(name);
        // Files of any other kind are left out.
        if (!kind.empty()) list.push_back({std::move(entry_path), lossy_utf8(entry_rel), kind});
        continue;
      }
      // Only the top-level "images" folder is hidden; deeper ones are listed.
      if (rel.empty() && name == "images") continue;
      // The folder is listed before its contents, even when it cannot be opened.
      list.push_back({entry_path, lossy_utf8(entry_rel), "dir"});
      UniqueFd child(::openat(fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (!child) continue;
      struct stat info {};
      if (::fstat(child.get(), &info) != 0 ||
          std::find(ancestors.begin(), ancestors.end(), std::pair(info.st_dev, info.st_ino)) != ancestors.end()) {
        continue;
      }
      folder(std::move(child), entry_path, entry_rel);
    }
    ancestors.pop_back();
  }
};

}  // namespace

std::string_view attachment_kind(const fs::path& path) {
  std::string extension(extension_of(path.filename().native()));
  for (char& c : extension) {
    // ASCII lowercasing only, so "Doc.PDF" gives "pdf".
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension == "pdf" ? "pdf" : "";
}

void collect(const fs::path& root, std::vector<VaultNote>& list) {
  // A list that is already full, for example one passed in prefilled, is left as it is.
  if (list.size() >= kListLimit) return;
  UniqueFd fd = open_file(root, O_RDONLY | O_DIRECTORY);
  if (!fd) return;
  std::error_code error;
  fs::path real_root = fs::canonical(root, error);
  // When the root cannot be resolved, links are judged against the configured path.
  if (error) real_root = root;
  Walk walk{list, std::move(real_root), {}};
  walk.folder(std::move(fd), root.native(), "");
}

std::vector<VaultNote> list_workspace(const fs::path& root) {
  std::vector<VaultNote> notes;
  collect(root, notes);
  // Plain byte order of `rel`; the stable sort keeps walk order for equal `rel`s, which lossy
  // UTF-8 replacement can produce.
  std::stable_sort(notes.begin(), notes.end(), [](const VaultNote& a, const VaultNote& b) { return a.rel < b.rel; });
  return notes;
}

std::string notes_json(const std::vector<VaultNote>& notes) {
  std::string out;
  // A size estimate only; the string still grows as needed.
  out.reserve(notes.size() * 128);
  json::Writer writer(out);
  writer.begin_array();
  for (const VaultNote& note : notes) {
    writer.begin_object().key("path").string(note.path).key("rel").string(note.rel).key("kind").string(note.kind).end_object();
  }
  writer.end_array();
  return out;
}

}  // namespace scrivlane::vault
