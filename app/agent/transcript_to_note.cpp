#include "app/agent/transcript_to_note.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <limits>

#include "app/agent/dialects.h"
#include "app/agent/filing.h"
#include "app/agent/line_reader.h"
#include "app/vault/vault_error.h"
#include "base/file.h"
#include "base/log.h"

namespace scrivlane::agent {
namespace fs = std::filesystem;

Result<fs::path, std::string> transcript_to_note(const fs::path& transcript, const fs::path& root,
                                                 const SourceDef& source) {
  const auto read_failure = [&](const std::string& why) {
    return Err{"读取转录失败 " + vault::path_text(transcript) + ": " + why};
  };
  // Non-blocking, so that a pipe named like a transcript cannot hold the capture thread.
  const UniqueFd fd = open_file(transcript, O_RDONLY | O_NONBLOCK);
  if (!fd) return read_failure(last_error().message());
  struct stat st {};
  const bool known = ::fstat(fd.get(), &st) == 0;
  const std::uint64_t size = known ? static_cast<std::uint64_t>(st.st_size) : std::numeric_limits<std::uint64_t>::max();
  const std::int64_t modified = known ? static_cast<std::int64_t>(st.st_mtim.tv_sec) : 0;

  const Dialect dialect = dialect_of(source);
  Conversation conversation;
  const auto failure = read_lines(fd.get(), size, [&](std::string_view line) {
    if (line.empty()) return;
    const auto record = json::parse(line);
    if (record && record->is_object()) read_record(dialect, *record, conversation);
  });
  if (failure) return read_failure(failure->message());
  finish_reading(conversation);
  if (conversation.messages < 2) return Err{std::string("消息不足，不成篇")};

  const std::string title = sanitize_title(conversation.title);
  const fs::path rel = note_rel_path(source, title, modified);
  if (auto filed = file_note(root, rel, title_line(title), conversation.body.text); !filed) {
    return Err{std::move(filed).error()};
  }
  log::info(log::kAgent, "对话收集[" + std::string(source.id) + "]: " + vault::path_text(transcript) + " → " +
                             vault::path_text(root / rel));
  return rel;
}

}  // namespace scrivlane::agent
