#include "app/session/sessions.h"

#include <utility>

#include "app/command/runtime.h"
#include "app/session/highlight.h"
#include "base/utf8.h"

namespace scrivlane::session {
namespace {

namespace fs = std::filesystem;

// The editor's line breaks are single units; an insert holding "\r\n" or "\r" is stored as "\n"
// so that later offsets keep landing on the same characters.
void normalise_inserts(std::vector<Edit>& edits) {
  for (Edit& edit : edits) {
    if (edit.insert.find('\r') != std::string::npos) edit.insert = to_lf(edit.insert);
  }
}

// The file read on the blocking pool, waited for kReadDeadlineSeconds at most.
Result<DocumentRead, SessionError> read_within_deadline(const fs::path& path) {
  auto read = run_with_deadline<Result<DocumentRead, std::error_code>>(
      std::chrono::seconds(kReadDeadlineSeconds), [path] { return read_document(path, kDocumentLimit); });
  if (!read) return Err{SessionError{SessionError::Kind::TimedOut, {}, {}}};
  if (!*read) return Err{read_error(read->error())};
  return std::move(*read).value();
}

}  // namespace

std::string path_key(const fs::path& path) {
  const std::string& text = path.native();
  const bool absolute = text.starts_with('/');
  std::string key = absolute ? "/" : "";
  bool first = true;
  std::size_t from = 0;
  while (from <= text.size()) {
    std::size_t slash = text.find('/', from);
    if (slash == std::string::npos) slash = text.size();
    const std::string_view part(text.data() + from, slash - from);
    // A leading "." of a relative path is a component of its own; any other "." is not.
    const bool keep = !part.empty() && (part != "." || (first && !absolute));
    if (keep) {
      if (!key.empty() && key.back() != '/') key += '/';
      key += part;
    }
    first = false;
    from = slash + 1;
  }
  return key;
}

std::vector<BlockView> Session::render_blocks(const std::unordered_set<std::uint64_t>* changed) {
  const std::size_t frontmatter = doc.frontmatter_end();
  std::vector<BlockView> views;
  views.reserve(doc.blocks.size());
  for (const md::Block& block : doc.blocks) {
    if (block.start < frontmatter) continue;
    BlockView view{block.id, block.start, block.end, block.line, std::nullopt};
    if (changed == nullptr || changed->contains(block.id)) {
      auto cached = html_cache.find(block.id);
      if (cached == html_cache.end()) cached = html_cache.emplace(block.id, highlight_block(block.html)).first;
      view.html = cached->second;
    }
    views.push_back(std::move(view));
  }
  return views;
}

void Session::prune_cache(std::span<const std::uint64_t> old_ids, std::unordered_set<std::uint64_t>& with_html) {
  const std::vector<md::Block>& blocks = doc.blocks;
  // An update replaces one run of blocks and keeps the rest in order, so the ids that left are in
  // the old run between the common head and the common tail of the two lists.
  std::size_t head = 0;
  while (head < old_ids.size() && head < blocks.size() && old_ids[head] == blocks[head].id) ++head;
  std::size_t tail = 0;
  while (tail < old_ids.size() - head && tail < blocks.size() - head &&
         old_ids[old_ids.size() - 1 - tail] == blocks[blocks.size() - 1 - tail].id) {
    ++tail;
  }
  std::unordered_set<std::uint64_t> run;
  for (std::size_t i = head; i < blocks.size() - tail; ++i) run.insert(blocks[i].id);
  for (std::size_t i = head; i < old_ids.size() - tail; ++i) {
    if (!run.contains(old_ids[i])) html_cache.erase(old_ids[i]);
  }
  for (const std::uint64_t id : with_html) html_cache.erase(id);

  // Blocks inside the front matter are not on the page; should they leave it, they are sent again.
  const std::size_t frontmatter = doc.frontmatter_end();
  std::size_t visible = blocks.size();
  std::size_t visible_changed = with_html.size();
  for (const md::Block& block : blocks) {
    if (block.start >= frontmatter) break;
    html_cache.erase(block.id);
    --visible;
    visible_changed -= with_html.contains(block.id);
  }
  // Every other visible block is cached unless it just left the front matter: the page never had
  // its HTML, so it is sent as if it had changed.
  if (html_cache.size() + visible_changed == visible) return;
  for (const md::Block& block : blocks) {
    if (block.start >= frontmatter && !html_cache.contains(block.id)) with_html.insert(block.id);
  }
}

DocSnapshot Session::snapshot() {
  return DocSnapshot{lossy_utf8(path.native()), rope.text(), render_blocks(nullptr), dark_css(), light_css()};
}

Result<DocSnapshot, SessionError> Sessions::open(const fs::path& path) {
  if (Session* open = find(path)) return open->snapshot();
  auto read = read_within_deadline(path);
  if (!read) return Err{read.error()};
  if (!is_valid_utf8(read->bytes)) return Err{SessionError{SessionError::Kind::NotUtf8, {}, {}}};
  Session session;
  session.path = path;
  session.disk = read->stamp;
  session.line_break = dominant_line_break(read->bytes);
  std::string text = to_lf(read->bytes);
  session.rope = Doc(text);
  session.doc.set_text(std::move(text));
  DocSnapshot snapshot = session.snapshot();
  sessions_.insert_or_assign(path_key(path), std::move(session));
  return snapshot;
}

Result<EditOutcome, SessionError> Sessions::edit(const fs::path& path, std::vector<Edit> edits) {
  Session* session = find(path);
  if (session == nullptr) return Err{SessionError{SessionError::Kind::NotOpen, {}, {}}};
  normalise_inserts(edits);
  auto applied = session->rope.apply_edits(edits);
  if (!applied) return Err{SessionError{SessionError::Kind::Edit, applied.error(), {}}};
  std::vector<std::uint64_t> old_ids;
  old_ids.reserve(session->doc.blocks.size());
  for (const md::Block& block : session->doc.blocks) old_ids.push_back(block.id);
  md::UpdateResult update = session->doc.update(session->rope.text(), *applied);
  std::unordered_set<std::uint64_t> with_html(update.ids.begin(), update.ids.end());
  session->prune_cache(old_ids, with_html);
  return EditOutcome{session->render_blocks(&with_html), update.full};
}

Status<SessionError> Sessions::save(const fs::path& path, bool overwrite) {
  Session* session = find(path);
  if (session == nullptr) return Err{SessionError{SessionError::Kind::NotOpen, {}, {}}};
  const std::string bytes = from_lf(session->rope.text(), session->line_break);
  auto saved = save_document(session->path, bytes, overwrite ? nullptr : &session->disk);
  if (!saved) return Err{save_error(saved.error())};
  session->disk = *saved;
  return Unit{};
}

void Sessions::close(const fs::path& path) {
  sessions_.erase(path_key(path));
}

void Sessions::rekey_folder(const fs::path& old_folder, const fs::path& new_folder) {
  const std::string old_key = path_key(old_folder);
  const std::string prefix = old_key.ends_with('/') ? old_key : old_key + "/";
  std::vector<std::string> moving;
  for (const auto& [key, session] : sessions_) {
    if (key == old_key || key.starts_with(prefix)) moving.push_back(key);
  }
  for (const std::string& key : moving) {
    auto node = sessions_.extract(key);
    const fs::path moved = key == old_key ? new_folder : new_folder / key.substr(prefix.size());
    node.mapped().path = moved;
    node.key() = path_key(moved);
    sessions_.erase(node.key());
    sessions_.insert(std::move(node));
  }
}

bool Sessions::contains(const fs::path& path) const {
  return sessions_.contains(path_key(path));
}

Session* Sessions::find(const fs::path& path) {
  const auto it = sessions_.find(path_key(path));
  return it == sessions_.end() ? nullptr : &it->second;
}

}  // namespace scrivlane::session
