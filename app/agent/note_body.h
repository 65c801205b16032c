#pragma once

#include <string>
#include <string_view>

namespace scrivlane::agent {

inline constexpr std::string_view kUserHeading = "## 用户";
inline constexpr std::string_view kAssistantHeading = "## Claude";

// The Markdown of a note below its title line, rendered segment by segment while the transcript
// is read, so that a conversation's text is held once and never as a list and a rendering both.
struct NoteBody {
  std::string text;
  // The heading of the last text segment; empty after a tool result, so the next text repeats its heading.
  std::string_view previous_heading;
};

// A text segment of a user or assistant turn. Environment-context blocks are dropped, runs of
// blank lines shortened and the ends trimmed; nothing is added when nothing is left (answers
// false then). Consecutive texts under one heading share it, separated by an empty line.
bool add_text(NoteBody& body, std::string_view heading, std::string_view text);
// "▸ {name}: {summary}" set off by an empty line; the heading carries on after it.
void add_tool(NoteBody& body, std::string_view name, std::string_view summary);
// A tool's output as a quote; the next text starts under its heading again.
void add_tool_result(NoteBody& body, std::string_view text);

// What add_text keeps of a text: without "<environment_context>…</environment_context>" blocks
// (an unclosed one is kept), three or more line feeds in a row shortened to two, trimmed.
std::string clean_text(std::string_view text);

// A title usable as a file name and heading: its first 30 characters, with control characters and
// "*/:<>?\| turned into "-", trimmed of dots and white space at both ends (any mix of them);
// "对话" when nothing is left. It never holds a path separator and never starts with a dot, so a
// note's name stays one visible component of its folder.
std::string sanitize_title(std::string_view title);

// What comes before the body: "# {title}" and an empty line.
std::string title_line(std::string_view clean_title);

}  // namespace scrivlane::agent
