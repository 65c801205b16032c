#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/session/line_breaks.h"
#include "app/session/session_error.h"
#include "base/document_file.h"
#include "base/result.h"
#include "base/shared.h"
#include "core/doc.h"
#include "core/edit.h"
#include "md/markdown_doc.h"

namespace scrivlane::session {

// One block as the page receives it. `html` is absent for a block the page already has.
struct BlockView {
  std::uint64_t id = 0;
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t line = 0;
  std::optional<std::string> html;

  friend bool operator==(const BlockView&, const BlockView&) = default;
};

// A whole open document as doc_open answers it.
struct DocSnapshot {
  std::string path;
  std::string text;
  std::vector<BlockView> blocks;
  std::string css_dark;
  std::string css_light;
};

struct EditOutcome {
  std::vector<BlockView> blocks;
  bool full = false;
};

// One open document. Its text has "\n" line breaks only; `line_break` is what the file uses.
struct Session {
  md::MarkdownDoc doc;
  std::filesystem::path path;
  Doc rope;
  // Highlighted HTML of every block the page currently holds, by block id.
  std::unordered_map<std::uint64_t, std::string> html_cache;
  LineBreak line_break = LineBreak::Lf;
  // The file as this session last read or wrote it: a save refuses to overwrite another program's change.
  FileStamp disk;

  DocSnapshot snapshot();
  // Every block after the front matter; a block carries HTML when `changed` is null or holds its id.
  std::vector<BlockView> render_blocks(const std::unordered_set<std::uint64_t>* changed);
  // After an update from blocks `old_ids`: drops the cache entries of blocks that left the list or
  // entered the front matter, and adds to `with_html` the blocks the page has never had.
  void prune_cache(std::span<const std::uint64_t> old_ids, std::unordered_set<std::uint64_t>& with_html);
};

// The open documents by path. Paths compare component by component: repeated separators, a
// trailing separator and "." components do not matter; nothing else is normalised.
// Callers hold the mutex of the Shared<Sessions> that owns it around every call.
class Sessions {
 public:
  // The live session's snapshot when the path is open (the file is not read again); otherwise
  // reads the file, which must be a regular file of UTF-8 text within kDocumentLimit, and opens it
  // under the path as given. The read is given kReadDeadlineSeconds; a file system that hangs
  // longer fails the open instead of holding up every later document command.
  Result<DocSnapshot, SessionError> open(const std::filesystem::path& path);
  // Applies a batch; a refused batch changes nothing.
  Result<EditOutcome, SessionError> edit(const std::filesystem::path& path, std::vector<Edit> edits);
  // Writes the text to the session's own path, in the file's line-break style, with save_document:
  // the file keeps its mode, owner, link and hard links. Unless `overwrite`, a file another program
  // changed since this session read or wrote it is left alone and ChangedOnDisk returned; the
  // session keeps its text either way.
  Status<SessionError> save(const std::filesystem::path& path, bool overwrite = false);
  // Drops the session without saving; a path that is not open is no error.
  void close(const std::filesystem::path& path);
  // Moves every session inside `old_folder` under `new_folder`; touches no file.
  void rekey_folder(const std::filesystem::path& old_folder, const std::filesystem::path& new_folder);

  // The session open under a path equal to `path`, or nullptr.
  Session* find(const std::filesystem::path& path);
  bool contains(const std::filesystem::path& path) const;
  std::size_t size() const { return sessions_.size(); }

 private:
  std::unordered_map<std::string, Session> sessions_;
};

// The one set of open documents, behind its mutex; commands that need it hold a reference.
using SharedSessions = std::shared_ptr<Shared<Sessions>>;

// The map key of a path: its components joined by "/", without empty and "." components.
std::string path_key(const std::filesystem::path& path);

}  // namespace scrivlane::session
