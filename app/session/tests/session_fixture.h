#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/session/doc_json.h"
#include "app/session/file_calls.h"
#include "app/session/sessions.h"
#include "base/json_value.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace scrivlane::session::testing {

using scrivlane::testing::read_file;
using scrivlane::testing::write_file;

// What the preview holds: the latest block list, with the HTML last sent for each block.
struct Preview {
  std::vector<std::uint64_t> order;
  std::map<std::uint64_t, std::string> html;

  // Takes a block list the way the page does: a null "html" keeps the block's previous HTML.
  void apply(const auto& blocks) {
    std::map<std::uint64_t, std::string> next;
    order.clear();
    for (const BlockView& b : blocks) {
      order.push_back(b.id);
      next[b.id] = b.html ? *b.html : html.at(b.id);
    }
    html = std::move(next);
  }

  // Takes a window's blocks, which replace `removed` blocks from position `at` (an event's splice).
  void splice(const std::vector<BlockView>& run, std::size_t at, std::size_t removed) {
    std::vector<BlockView> whole;
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (i == at) whole.insert(whole.end(), run.begin(), run.end());
      if (i < at || i >= at + removed) whole.push_back(BlockView{order[i], 0, 0, 0, std::nullopt});
    }
    if (at >= order.size()) whole.insert(whole.end(), run.begin(), run.end());
    apply(whole);
  }

  // The HTML in document order.
  std::vector<std::string> rendered() const {
    std::vector<std::string> out;
    for (const std::uint64_t id : order) out.push_back(html.at(id));
    return out;
  }
};

// A document as doc_open's reply gives it to the page.
struct OpenedDoc {
  std::string path;
  std::string text;
  std::vector<BlockView> blocks;
  std::string css_dark;
  bool more = false;
};

// Opens `path` the way doc_open does and reads its reply back.
inline Result<OpenedDoc, SessionError> open_doc(Sessions& sessions, const std::filesystem::path& path,
                                                std::size_t first_blocks = SIZE_MAX) {
  Session* session = sessions.find(path);
  if (session == nullptr) {
    auto file = read_to_open(path);
    if (!file) return Err{file.error()};
    session = &sessions.open_read(path, std::move(*file), first_blocks);
  }
  const json::Value reply = json::parse(snapshot_json(*session, first_blocks)).value();
  OpenedDoc opened{reply["path"], reply["text"], {}, reply["cssDark"], reply["more"]};
  for (const json::Value& b : reply["blocks"]) {
    opened.blocks.push_back(BlockView{b["id"], b["start"], b["end"], b["line"],
                                      b["html"].is_null() ? std::nullopt : std::optional<std::string>(b["html"])});
  }
  return opened;
}

// Saves `path` the way doc_save does, in the caller's thread and without a lock.
inline Status<SessionError> save(Sessions& sessions, const std::filesystem::path& path, bool overwrite = false) {
  auto job = sessions.begin_save(path, overwrite);
  if (!job) return Err{job.error()};
  const auto written = write_job(*job);
  sessions.end_save(*job, written);
  if (!written) return Err{save_error(written.error())};
  return Unit{};
}

inline std::vector<std::string> htmls(const std::vector<BlockView>& blocks) {
  std::vector<std::string> out;
  for (const BlockView& b : blocks) out.push_back(b.html.value());
  return out;
}

}  // namespace scrivlane::session::testing
