#include "app/agent/transcript_to_note.h"

#include "app/agent/filing.h"
#include "app/agent/transcript_read.h"
#include "app/vault/vault_error.h"
#include "base/log.h"

namespace scrivlane::agent {
namespace fs = std::filesystem;

Result<fs::path, ConversionFailure> transcript_to_note(const fs::path& transcript, const fs::path& root,
                                                       const SourceDef& source) {
  auto read = read_transcript(transcript, source);
  if (!read) return Err{std::move(read).error()};
  if (read->conversation.messages < 2) return Err{ConversionFailure{"消息不足，不成篇", false}};

  const std::string title = sanitize_title(read->conversation.title);
  const fs::path rel = note_rel_path(source, title, read->modified);
  if (auto filed = file_note(root, rel, title_line(title), read->conversation.body.text); !filed) {
    return Err{ConversionFailure{std::move(filed).error(), true}};
  }
  log::info(log::kAgent, "对话收集[" + std::string(source.id) + "]: " + vault::path_text(transcript) + " → " +
                             vault::path_text(root / rel));
  return rel;
}

}  // namespace scrivlane::agent
