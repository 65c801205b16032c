/*
 * Turns one transcript into a note. It reads the transcript, rejects conversations under two
 * messages, puts the title line before the body, files the text and logs where it went. Read
 * failures pass through unchanged, while a filing failure is wrapped as a retryable
 * ConversionFailure.
 */
#include "app/agent/transcript_to_note.h"

#include <algorithm>

#include "app/agent/filing.h"
#include "app/agent/transcript_read.h"
#include "app/vault/vault_error.h"
#include "base/log.h"

namespace scrivlane::agent {
namespace fs = std::filesystem;

Result<fs::path, ConversionFailure> transcript_to_note(const fs::path& transcript, const fs::path& root,
                                                       const SourceDef& source, Shared<AgentStore>& store) {
  auto read = read_transcript(transcript, source);
  if (!read) return Err{std::move(read).error()};
  if (read->conversation.messages < 2) return Err{ConversionFailure{"消息不足，不成篇", false}};

  const std::string title = sanitize_title(read->conversation.title);
  std::string text = std::move(read->conversation.body.text);
  // An escaped NUL ("\u0000") is no text anyone wrote, and no editor keeps it.
  std::erase(text, '\0');
  // Prepended after the NUL removal, so only the body is scanned; the title goes through
  // sanitize_title instead.
  text.insert(0, title_line(title));
  // The name draws on the source, the sanitised title and the modification time, which is 0 when
  // unknown.
  auto filed = file_note(root, note_rel_path(source, title, read->modified), text, vault::path_text(transcript), store);
  if (!filed) return Err{ConversionFailure{std::move(filed).error(), true}};
  log::info(log::kAgent, "对话收集[" + std::string(source.id) + "]: " + vault::path_text(transcript) + " → " +
                             vault::path_text(root / *filed));
  return std::move(*filed);
}

}  // namespace scrivlane::agent
