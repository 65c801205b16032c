#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

namespace scrivlane::agent {

// One coding agent whose transcripts are captured: its key (also sent to the page), its display
// name (also the name of its folder among the notes) and its transcript folder under the home folder.
struct SourceDef {
  std::string_view id;
  std::string_view label;
  std::string_view rel_dir;
};

// Every walk over the sources (finding files, status, the history import) follows this order.
inline constexpr std::array<SourceDef, 4> kSources{{
    {"claude", "Claude Code", ".claude/projects"},
    {"qoder", "Qoder", ".qoder-cn/projects"},
    {"openclaw", "OpenClaw", ".openclaw/agents"},
    {"codex", "Codex", ".codex/sessions"},
}};

struct FoundTranscript {
  std::filesystem::path path;
  const SourceDef* source = nullptr;
};

// `rel` under HOME; "/" stands in for an unset or empty HOME.
std::filesystem::path home_join(std::string_view rel);

// The source's transcript folder, when it exists and is a folder (links followed).
bool source_ready(const SourceDef& source);

// How far one source's walk goes: entries looked at (a warning is logged, once, when a walk is cut
// there) and folders deep.
inline constexpr std::size_t kMaxWalkEntries = 100'000;
inline constexpr unsigned kMaxWalkDepth = 64;

// Appends every "*.jsonl" file at any depth below `dir`, depth first in the order the file system
// lists entries. Links are followed, but each folder (by device and inode) is walked once, and the
// folders reached only through links come after the real tree, so a transcript has one path that
// does not depend on the listing order. Folders and entries that cannot be read are skipped. A
// dangling link named "x.jsonl" is listed (readers skip it later).
void walk_jsonl(const std::filesystem::path& dir, const SourceDef& source, std::vector<FoundTranscript>& out);

// The transcripts of every ready source, in table order.
std::vector<FoundTranscript> collect_all();

// The source whose folder holds `transcript` (compared by whole components); Claude Code when none does.
const SourceDef& source_of(const std::filesystem::path& transcript);

}  // namespace scrivlane::agent
