#include "app/session/sessions.h"

#include <algorithm>
#include <utility>

#include "app/session/highlight.h"
#include "base/json_writer.h"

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

PageBlocks::PageBlocks(std::span<const md::Block> blocks, std::vector<std::size_t> carrying_html,
                       std::vector<std::string> highlighted)
    : blocks_(blocks), carrying_html_(std::move(carrying_html)), highlighted_(std::move(highlighted)) {}

std::vector<std::size_t>::const_iterator PageBlocks::carrying(std::size_t i) const {
  return std::lower_bound(carrying_html_.begin(), carrying_html_.end(), i);
}

const std::string& PageBlocks::html_at(std::vector<std::size_t>::const_iterator carrying) const {
  const std::string& highlighted = highlighted_.at(static_cast<std::size_t>(carrying - carrying_html_.begin()));
  return highlighted.empty() ? blocks_[*carrying].html : highlighted;
}

const std::string& PageBlocks::html(std::size_t i) const { return html_at(carrying(i)); }

BlockView PageBlocks::operator[](std::size_t i) const {
  const md::Block& block = blocks_[i];
  BlockView view{block.id, block.start, block.end, block.line, std::nullopt};
  if (const auto at = carrying(i); at != carrying_html_.end() && *at == i) view.html = html_at(at);
  return view;
}

PageBlocks::Iterator PageBlocks::begin() const { return Iterator(this, 0); }
PageBlocks::Iterator PageBlocks::end() const { return Iterator(this, size()); }

std::size_t Session::front_matter_blocks() const {
  // The front matter's blocks come first, as blocks are in text order (footnotes, at the end, follow it).
  const std::size_t frontmatter =
      rest ? md::frontmatter_end(rest->text()) : md::frontmatter_end(rope.rope());
  return static_cast<std::size_t>(
      std::partition_point(doc.blocks.begin(), doc.blocks.end(),
                           [&](const md::Block& block) { return block.start < frontmatter; }) -
      doc.blocks.begin());
}

PageBlocks Session::render_blocks(std::size_t front_blocks, const std::unordered_set<std::uint64_t>* with_html,
                                  std::size_t look_from, std::size_t look_count) {
  page_first = front_blocks;
  const std::span<const md::Block> page = std::span<const md::Block>(doc.blocks).subspan(page_first);
  std::vector<std::size_t> carrying_html;
  std::vector<std::size_t> carrying_code;  // indices into carrying_html
  std::vector<const md::Block*> code_blocks;
  const std::size_t look_to = look_from + std::min(look_count, page.size() - std::min(look_from, page.size()));
  for (std::size_t i = look_from; i < look_to; ++i) {
    const md::Block& block = page[i];
    if (with_html != nullptr && !with_html->contains(block.id)) continue;
    on_page.insert(block.id);
    if (block.code) {
      carrying_code.push_back(carrying_html.size());
      code_blocks.push_back(&block);
    }
    carrying_html.push_back(i);
  }
  std::vector<std::string> highlighted(carrying_html.size());
  std::vector<std::string> code_html = highlight_code_blocks(code_blocks);
  for (std::size_t k = 0; k < carrying_code.size(); ++k) highlighted[carrying_code[k]] = std::move(code_html[k]);
  return PageBlocks(page, std::move(carrying_html), std::move(highlighted));
}

void Session::note_sent(std::size_t front_blocks, std::size_t from, std::size_t to) {
  page_first = front_blocks;
  for (const md::Block& block : std::span<const md::Block>(doc.blocks).subspan(front_blocks + from, to - from)) {
    on_page.insert(block.id);
  }
}

void Session::prune_cache(std::span<const std::uint64_t> dropped, std::size_t front_blocks,
                          std::unordered_set<std::uint64_t>& with_html) {
  const std::span<const md::Block> front = std::span<const md::Block>(doc.blocks).first(front_blocks);
  const std::span<const md::Block> visible = std::span<const md::Block>(doc.blocks).subspan(front_blocks);
  for (const std::uint64_t id : dropped) on_page.erase(id);
  for (const std::uint64_t id : with_html) on_page.erase(id);

  // Blocks inside the front matter are not on the page; should they leave it, they are sent again.
  std::size_t visible_changed = with_html.size();
  for (const md::Block& block : front) {
    on_page.erase(block.id);
    visible_changed -= with_html.contains(block.id);
  }
  // Every other visible block is on the page unless it just left the front matter: the page never had
  // its HTML, so it is sent as if it had changed.
  if (on_page.size() + visible_changed == visible.size()) return;
  for (const md::Block& block : visible) {
    if (!on_page.contains(block.id)) with_html.insert(block.id);
  }
}

void Session::finish_rest() {
  if (!rest) return;
  if (blocks_stream) {
    // The reply is written from the parse until the parse is done (its tree let go, the rope built): only
    // then does the session take its blocks, and the reply follows the session's blocks from there.
    rest->wait_done();
    blocks_stream->stop();
  }
  rest->take(doc, rope);
  rest.reset();
}

void Session::follow_edit(const EditOutcome& outcome) {
  if (!blocks_stream) return;
  if (!outcome.splice) {
    blocks_stream->forget();
    return;
  }
  const PageSplice& splice = *outcome.splice;
  if (splice.at > blocks_stream->held()) return;
  std::vector<std::string> inserted(splice.inserted);
  const std::span<const std::size_t> carrying = outcome.blocks.carrying_html();
  for (std::size_t k = 0; k < splice.inserted; ++k) {
    const std::size_t i = splice.at + k;
    const bool carries = std::binary_search(carrying.begin(), carrying.end(), i);
    const md::Block& block = outcome.blocks.block(i);
    json::append_quoted(inserted[k], carries ? outcome.blocks.html(i) : block.code ? highlight_block(block) : block.html);
  }
  blocks_stream->splice(splice.at, splice.removed, inserted);
}

Session& Sessions::open_read(const fs::path& path, OpenedFile file, std::size_t first_blocks) {
  if (Session* open = find(path)) return *open;
  Session session;
  session.path = path;
  session.disk = std::move(file.disk);
  session.line_break = file.line_break;
  std::string& text = file.text;
  // A large document's first screen is parsed and answered first; the whole parse follows it at once.
  if (first_blocks != SIZE_MAX && session.doc.set_opening(text, md::frontmatter_end(text), first_blocks)) {
    session.rest = RestParse::make(std::move(text));
  } else {
    // Parsed before the rope is built, so the parser's tree (many times the text) never meets it.
    session.doc.set_text(text);
    session.rope = Doc(text);
  }
  Session& opened = sessions_.insert_or_assign(path_key(path), std::move(session)).first->second;
  paths_changed();
  return opened;
}

Result<EditOutcome, SessionError> Sessions::edit(const fs::path& path, std::vector<Edit> edits) {
  Session* session = find(path);
  if (session == nullptr) return Err{SessionError{SessionError::Kind::NotOpen, {}, {}}};
  normalise_inserts(edits);
  const Rope& text = session->rope.rope();
  const std::size_t lines_before = text.byte_to_line(text.len_bytes());
  auto applied = session->rope.apply_edits(edits);
  if (!applied) return Err{SessionError{SessionError::Kind::Edit, applied.error(), {}}};
  md::UpdateResult update = session->doc.update(text, *applied);
  const std::size_t front_blocks = session->front_matter_blocks();
  std::unordered_set<std::uint64_t> with_html(update.ids.begin(), update.ids.end());
  session->prune_cache(update.dropped, front_blocks, with_html);

  // A window that kept clear of the front matter reaches the page as a splice; anything else (a full
  // parse, blocks entering or leaving the front matter) as the whole list.
  const std::size_t page_first = session->page_first;
  if (!update.splice || update.splice->first < page_first || front_blocks != page_first) {
    EditOutcome outcome{session->render_blocks(front_blocks, &with_html), update.full, std::nullopt};
    session->follow_edit(outcome);
    return outcome;
  }
  const md::Splice& window = *update.splice;
  const PageSplice splice{window.first - page_first,
                          window.removed,
                          window.inserted,
                          window.moved_from,
                          window.delta,
                          static_cast<std::ptrdiff_t>(text.byte_to_line(text.len_bytes())) -
                              static_cast<std::ptrdiff_t>(lines_before)};
  EditOutcome outcome{session->render_blocks(front_blocks, &with_html, splice.at, splice.inserted), update.full, splice};
  session->follow_edit(outcome);
  return outcome;
}

Result<SaveJob, SessionError> Sessions::begin_save(const fs::path& path, bool overwrite) {
  // A save needs the text alone: it does not wait for a parse under way.
  Session* session = find_opening(path);
  if (session == nullptr) return Err{SessionError{SessionError::Kind::NotOpen, {}, {}}};
  if (session->calls->saving.exchange(true)) return Err{SessionError{SessionError::Kind::Busy, {}, {}}};
  ++session->disk_epoch;
  std::string text = session->rest ? from_lf(session->rest->text(), session->line_break)
                                   : from_lf(session->rope.text(), session->line_break);
  return SaveJob{session->path, std::move(text), session->disk, overwrite, session->calls};
}

void Sessions::end_save(const SaveJob& job, const Result<FileStamp, std::error_code>& saved) {
  if (Session* session = find_calls(job.calls)) {
    if (saved) session->disk = *saved;
    ++session->disk_epoch;
  }
  job.calls->saving = false;
}

Result<std::optional<CheckJob>, SessionError> Sessions::begin_check(const fs::path& path) {
  Session* session = find(path);
  if (session == nullptr) return Err{SessionError{SessionError::Kind::NotOpen, {}, {}}};
  if (session->calls->saving || session->calls->checking.exchange(true)) return std::optional<CheckJob>();
  return std::optional<CheckJob>(CheckJob{session->path, session->disk, session->disk_epoch, session->calls});
}

bool Sessions::end_check(const CheckJob& job) {
  job.calls->checking = false;
  const Session* session = find_calls(job.calls);
  return session != nullptr && session->disk_epoch == job.epoch && !job.calls->saving;
}

void Sessions::close(const fs::path& path) {
  if (sessions_.erase(path_key(path)) > 0) paths_changed();
}

void Sessions::rekey_folder(const fs::path& old_folder, const fs::path& new_folder) {
  const std::string old_key = path_key(old_folder);
  const std::string prefix = old_key.ends_with('/') ? old_key : old_key + "/";
  std::vector<std::string> moving;
  for (const auto& [key, session] : sessions_) {
    if (key == old_key || key.starts_with(prefix)) moving.push_back(key);
  }
  // Where a path inside the old folder is now.
  const auto rebased = [&](const std::string& key) {
    return key == old_key ? new_folder : new_folder / key.substr(prefix.size());
  };
  for (const std::string& key : moving) {
    auto node = sessions_.extract(key);
    const fs::path moved = rebased(key);
    node.mapped().path = moved;
    // The file moved with its name (unless the name is a link to a file elsewhere): it is not gone.
    FileStamp& disk = node.mapped().disk;
    const std::string target = path_key(disk.target);
    if (target == old_key || target.starts_with(prefix)) disk.target = rebased(target);
    node.key() = path_key(moved);
    sessions_.erase(node.key());
    sessions_.insert(std::move(node));
  }
  if (!moving.empty()) paths_changed();
}

std::vector<fs::path> Sessions::paths() const {
  std::vector<fs::path> paths;
  paths.reserve(sessions_.size());
  for (const auto& [key, session] : sessions_) paths.push_back(session.path);
  return paths;
}

void Sessions::on_paths_changed(std::function<void(const std::vector<fs::path>&)> listener) {
  listener_ = std::move(listener);
  paths_changed();
}

void Sessions::paths_changed() const {
  if (listener_) listener_(paths());
}

bool Sessions::contains(const fs::path& path) const {
  return sessions_.contains(path_key(path));
}

Session* Sessions::find_calls(const std::shared_ptr<FileCalls>& calls) {
  for (auto& [key, session] : sessions_) {
    if (session.calls == calls) return &session;
  }
  return nullptr;
}

Session* Sessions::find(const fs::path& path) {
  Session* session = find_opening(path);
  if (session != nullptr) session->finish_rest();
  return session;
}

Session* Sessions::find_streaming(const BlocksStream* stream) {
  for (auto& [key, session] : sessions_) {
    if (session.blocks_stream.get() == stream) return &session;
  }
  return nullptr;
}

Session* Sessions::find_opening(const fs::path& path) {
  const auto it = sessions_.find(path_key(path));
  return it == sessions_.end() ? nullptr : &it->second;
}

}  // namespace scrivlane::session
