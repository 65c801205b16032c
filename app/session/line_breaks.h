#pragma once

#include <string>
#include <string_view>

namespace scrivlane::session {

// The editor counts "\r\n" and a lone "\r" as one line break, like "\n". A session therefore works
// on text with "\n" breaks only and remembers which style to write back.
enum class LineBreak { Lf, CrLf, Cr };

// The style most of the text's line breaks use; ties go to "\n", then "\r\n".
LineBreak dominant_line_break(std::string_view text);

// Every "\r\n" and every lone "\r" turned into "\n": in place (a whole file, read to be opened), or in a copy.
void make_lf(std::string& text);
std::string to_lf(std::string_view text);

// Every "\n" written in `style`.
std::string from_lf(std::string_view text, LineBreak style);

}  // namespace scrivlane::session
