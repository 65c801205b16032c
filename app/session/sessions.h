#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/session/blocks_stream.h"
#include "app/session/line_breaks.h"
#include "app/session/rest_parse.h"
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

// The blocks on the page, every block after the front matter, read in place from a session: no
// list is copied per keystroke. Valid until the session changes again, which the sessions lock rules
// out while a command writes its reply.
class PageBlocks {
 public:
  class Iterator;

  // `carrying_html`: the positions (ascending) of the blocks that carry their HTML; `highlighted`: for
  // each of them, a code block's highlighted HTML, or "" for a block whose HTML is its own.
  PageBlocks(std::span<const md::Block> blocks, std::vector<std::size_t> carrying_html,
             std::vector<std::string> highlighted);

  std::size_t size() const { return blocks_.size(); }
  bool empty() const { return blocks_.empty(); }
  const md::Block& block(std::size_t i) const { return blocks_[i]; }
  std::span<const std::size_t> carrying_html() const { return carrying_html_; }
  // The HTML of block i, which must carry it.
  const std::string& html(std::size_t i) const;

  // Block i as a record of its own, its HTML copied: for callers that keep it.
  BlockView operator[](std::size_t i) const;
  BlockView front() const { return (*this)[0]; }
  BlockView back() const { return (*this)[size() - 1]; }
  Iterator begin() const;
  Iterator end() const;

 private:
  // Where block i is or would be in `carrying_html_`.
  std::vector<std::size_t>::const_iterator carrying(std::size_t i) const;
  const std::string& html_at(std::vector<std::size_t>::const_iterator carrying) const;

  std::span<const md::Block> blocks_;
  std::vector<std::size_t> carrying_html_;
  std::vector<std::string> highlighted_;
};

class PageBlocks::Iterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = BlockView;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = BlockView;

  Iterator() = default;
  Iterator(const PageBlocks* blocks, std::size_t at) : blocks_(blocks), at_(at) {}
  BlockView operator*() const { return (*blocks_)[at_]; }
  Iterator& operator++() { return ++at_, *this; }
  Iterator operator++(int) { return Iterator(blocks_, at_++); }
  friend bool operator==(const Iterator&, const Iterator&) = default;

 private:
  const PageBlocks* blocks_ = nullptr;
  std::size_t at_ = 0;
};

// How the page's block list changed in an edit that re-parsed a window, in page positions: blocks
// [at, at + removed) gave way to the `inserted` blocks from `at`, and every other block that started at
// or after byte `moved_from` (of the text before the edit) moved by `bytes` bytes and `lines` lines.
struct PageSplice {
  std::size_t at = 0;
  std::size_t removed = 0;
  std::size_t inserted = 0;
  std::size_t moved_from = 0;
  std::ptrdiff_t bytes = 0;
  std::ptrdiff_t lines = 0;
};

// `blocks` is every block on the page. With a splice the page need only be sent the blocks it names.
struct EditOutcome {
  PageBlocks blocks;
  bool full = false;
  std::optional<PageSplice> splice;
};

// The calls on one open document's file that are under way, shared with calls that outlive their
// deadline (a share that stopped answering).
struct FileCalls {
  std::atomic<bool> saving{false};
  std::atomic<bool> checking{false};
};

// What a save writes where, taken under the lock and written outside it.
struct SaveJob {
  std::filesystem::path path;
  std::string bytes;
  FileStamp expected;
  bool overwrite = false;
  std::shared_ptr<FileCalls> calls;
};

// A look at a file, taken under the lock and made outside it.
struct CheckJob {
  std::filesystem::path path;
  FileStamp expected;
  std::uint64_t epoch = 0;
  std::shared_ptr<FileCalls> calls;
};

// A document's file as read to open it: the text with "\n" line breaks, what the file used, its stamp.
struct OpenedFile {
  std::string text;
  LineBreak line_break = LineBreak::Lf;
  FileStamp disk;
};

// One open document. Its text has "\n" line breaks only; `line_break` is what the file uses.
// `rope` owns the text (`rest` while only the first blocks are parsed); `doc` holds the blocks
// made from it and reads it in place, never a copy.
struct Session {
  md::MarkdownDoc doc;
  std::filesystem::path path;
  Doc rope;
  // The ids of the blocks the page currently holds. Highlighted HTML is made when a block is sent and
  // not kept: it is several times the code, and the page already has it.
  std::unordered_set<std::uint64_t> on_page;
  LineBreak line_break = LineBreak::Lf;
  // How many blocks at the start of `doc.blocks` were front matter when the page last got its blocks.
  std::size_t page_first = 0;
  // The file as this session last read or wrote it: a save refuses to overwrite another program's change.
  FileStamp disk;
  // Grows whenever a save of the file starts or ends: a look at the file begun before is stale.
  std::uint64_t disk_epoch = 0;
  std::shared_ptr<FileCalls> calls = std::make_shared<FileCalls>();
  // Only the first blocks of `doc` are parsed yet: a large document's first screen went out before the
  // rest was parsed. The whole parse runs meanwhile (doc_open starts it once the first screen is written)
  // and holds the text as it was read; the rope is empty until Sessions::find takes the parse's result.
  std::shared_ptr<RestParse> rest;
  // doc_blocks's reply while it is written: kept in step with every edit made meanwhile.
  std::shared_ptr<BlocksStream> blocks_stream;

  // The blocks on the page, those after the first `front_blocks` (front_matter_blocks()); a block
  // carries HTML when `with_html` is null or holds its id, and code blocks that carry it are
  // highlighted (in parallel when there are many). Only page positions [look_from, look_from + look_count)
  // are looked at for such ids: where a window lies, the others need not be walked per keystroke.
  PageBlocks render_blocks(std::size_t front_blocks, const std::unordered_set<std::uint64_t>* with_html,
                           std::size_t look_from = 0, std::size_t look_count = SIZE_MAX);
  // The page got page blocks [from, to), those after the first `front_blocks`, with their HTML.
  void note_sent(std::size_t front_blocks, std::size_t from, std::size_t to);
  // Waits for the whole parse when only the first blocks were parsed (`rest`) and takes its blocks and
  // rope; the ids stay those sent. A doc_blocks reply written from the parse meanwhile stops there.
  void finish_rest();
  // Keeps a doc_blocks reply under way in step with an edit's outcome.
  void follow_edit(const EditOutcome& outcome);
  // How many blocks at the start of `doc.blocks` lie in the front matter. It reads the text's first
  // lines, so an edit asks once and passes the count on.
  std::size_t front_matter_blocks() const;
  // After an update: drops from `on_page` the blocks that left the list (`dropped`) or entered
  // the front matter (the first `front_blocks`), and adds to `with_html` the blocks the page has never had.
  void prune_cache(std::span<const std::uint64_t> dropped, std::size_t front_blocks,
                   std::unordered_set<std::uint64_t>& with_html);
};

// The open documents by path. Paths compare component by component: repeated separators, a
// trailing separator and "." components do not matter; nothing else is normalised.
// Callers hold the mutex of the Shared<Sessions> that owns it around every call.
class Sessions {
 public:
  // Opens `file`, read by read_to_open (file_calls.h) without the lock, under the path as given; the
  // live session when that path was opened meanwhile. doc_open writes its reply straight from the
  // session (doc_json.h). With `first_blocks`, a large document has only as much parsed as its first
  // blocks need: a screenful reaches the page at once, and doc_blocks brings the rest.
  Session& open_read(const std::filesystem::path& path, OpenedFile file, std::size_t first_blocks = SIZE_MAX);
  // Applies a batch; a refused batch changes nothing. The block model reads the rope in place (see
  // md/update.cpp); only a full re-parse copies the text. The block list is walked a few times, as
  // every block's position goes to the page.
  Result<EditOutcome, SessionError> edit(const std::filesystem::path& path, std::vector<Edit> edits);
  // A save's start (save_open_document): the text in the file's line-break style, the path and the
  // stamp it is written against. Refused while an earlier save of the file is still under way.
  Result<SaveJob, SessionError> begin_save(const std::filesystem::path& path, bool overwrite = false);
  // A save's end, whenever it comes: the session that started it (wherever it moved meanwhile)
  // records the stamp of what was written.
  void end_save(const SaveJob& job, const Result<FileStamp, std::error_code>& saved);
  // A look's start (check_open_document); none while another call on the file is under way.
  Result<std::optional<CheckJob>, SessionError> begin_check(const std::filesystem::path& path);
  // A look's end: whether it still tells about the session's file (no save came between).
  bool end_check(const CheckJob& job);
  // Drops the session without saving; a path that is not open is no error.
  void close(const std::filesystem::path& path);
  // Moves every session inside `old_folder` under `new_folder`; touches no file.
  void rekey_folder(const std::filesystem::path& old_folder, const std::filesystem::path& new_folder);

  // The session open under a path equal to `path`, or nullptr; its whole text parsed.
  Session* find(const std::filesystem::path& path);
  // The same without waiting for a parse under way (`Session::rest`).
  Session* find_opening(const std::filesystem::path& path);
  // The session whose doc_blocks reply `stream` is, wherever it moved; nullptr once closed.
  Session* find_streaming(const BlocksStream* stream);
  bool contains(const std::filesystem::path& path) const;
  std::size_t size() const { return sessions_.size(); }
  // The paths of the open documents, in no particular order.
  std::vector<std::filesystem::path> paths() const;

  // Called, under the caller's lock, with paths() whenever a document opens, closes or moves; the
  // file watcher follows the open documents this way. An empty function stops it.
  void on_paths_changed(std::function<void(const std::vector<std::filesystem::path>&)> listener);

 private:
  void paths_changed() const;
  Session* find_calls(const std::shared_ptr<FileCalls>& calls);

  std::unordered_map<std::string, Session> sessions_;
  std::function<void(const std::vector<std::filesystem::path>&)> listener_;
};

// The one set of open documents, behind its mutex; commands that need it hold a reference.
using SharedSessions = std::shared_ptr<Shared<Sessions>>;

// The map key of a path: its components joined by "/", without empty and "." components.
std::string path_key(const std::filesystem::path& path);

}  // namespace scrivlane::session
