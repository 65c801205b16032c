/*
 * Renders a transcript, segment by segment, into the Markdown of a note body, and turns a raw
 * title into one usable as a file name and heading. Each text goes through clean_text, and
 * add_text writes its heading only when it differs from body.previous_heading. add_tool leaves
 * that heading in place, while add_tool_result clears it so the next text states its heading
 * again. sanitize_title works on whole UTF-8 characters and falls back to kUntitled when nothing
 * is left.
 */
#include "app/agent/note_body.h"

#include "md/unicode_space.h"

namespace scrivlane::agent {
namespace {

constexpr std::string_view kContextOpen = "<environment_context>";
constexpr std::string_view kContextClose = "</environment_context>";
constexpr std::string_view kUntitled = "对话";
constexpr std::size_t kTitleChars = 30;

// Cuts out the text from each open tag through the first close tag after it. The loop ends at the
// first open tag with no close after it, so that tag and everything after it are appended
// unchanged. For example, "a<environment_context>x</environment_context>b" gives "ab".
std::string without_environment_context(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t open = text.find(kContextOpen, pos);
    const std::size_t close =
        open == std::string_view::npos ? std::string_view::npos : text.find(kContextClose, open + kContextOpen.size());
    if (close == std::string_view::npos) break;
    out.append(text.substr(pos, open - pos));
    pos = close + kContextClose.size();
  }
  out.append(text.substr(pos));
  return out;
}

// run counts the line feeds in a row, and only the first two of each run are kept, so "a\n\n\n\nb"
// becomes "a\n\nb".
std::string shorten_line_feed_runs(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t run = 0;
  for (const char c : text) {
    run = c == '\n' ? run + 1 : 0;
    if (run <= 2) out += c;
  }
  return out;
}

bool ends_with_blank_line(const NoteBody& body) {
  // An empty body follows the title line, which ends with two line feeds.
  return body.text.empty() || body.text.ends_with("\n\n");
}

bool replaced_in_title(char32_t c) {
  return c < 0x20 || c == 0x7F || c == '"' || c == '*' || c == '/' || c == ':' || c == '<' || c == '>' ||
         c == '?' || c == '\\' || c == '|';
}

}  // namespace

// Blocks are dropped before runs are shortened, so the line feeds on both sides of a removed block
// are shortened together.
std::string clean_text(std::string_view text) {
  return std::string(md::trim_white_space(shorten_line_feed_runs(without_environment_context(text))));
}

bool add_text(NoteBody& body, std::string_view heading, std::string_view text) {
  const std::string cleaned = clean_text(text);
  if (cleaned.empty()) return false;
  // Under the same heading the text already ends in one line feed, and this adds the empty line:
  // "## 用户\n\nwhy\n" plus "more" gives "## 用户\n\nwhy\n\nmore\n".
  if (heading == body.previous_heading) {
    body.text += '\n';
  } else {
    // After add_tool or add_tool_result the body ends in a single line feed, so one more is needed
    // to set the heading off by an empty line.
    if (!ends_with_blank_line(body)) body.text += '\n';
    (body.text += heading) += "\n\n";
    // This keeps a view, not a copy, so the heading passed in must outlive the body.
    body.previous_heading = heading;
  }
  (body.text += cleaned) += '\n';
  return true;
}

void add_tool(NoteBody& body, std::string_view name, std::string_view summary) {
  ((((body.text += "\n▸ ") += name) += ": ") += summary) += '\n';
}

void add_tool_result(NoteBody& body, std::string_view text) {
  body.text += "\n> ";
  for (const char c : text) {
    // Every line of the output, empty ones included, starts with "> ", so the quote is never
    // broken.
    if (c == '\n') body.text += "\n> ";
    else body.text += c;
  }
  body.text += '\n';
  body.previous_heading = {};
}

std::string sanitize_title(std::string_view title) {
  std::string out;
  std::size_t chars = 0;
  // chars counts characters, not bytes. length takes in the lead byte and every continuation byte
  // (10xxxxxx) after it, so a character is never cut. Only a single-byte character can be
  // replaced.
  for (std::size_t pos = 0; pos < title.size() && chars < kTitleChars; ++chars) {
    std::size_t length = 1;
    while (pos + length < title.size() && (static_cast<unsigned char>(title[pos + length]) & 0xC0) == 0x80) ++length;
    const auto lead = static_cast<unsigned char>(title[pos]);
    if (length == 1 && replaced_in_title(lead)) out += '-';
    else out.append(title.substr(pos, length));
    pos += length;
  }
  // Never a name the tree would hide.
  const std::string_view kept = md::trim_dots_and_white_space(out);
  return kept.empty() ? std::string(kUntitled) : std::string(kept);
}

std::string title_line(std::string_view clean_title) {
  return "# " + std::string(clean_title) + "\n\n";
}

}  // namespace scrivlane::agent
