#pragma once

#include <string>
#include <string_view>

namespace scrivlane::imports {

// The RTF with every character escape (\uN with its fallback, \'xx runs in the code page of the
// current font or of \ansicpg) written as the UTF-8 character itself, and raw 8-bit text decoded
// the same way. pandoc 2.17 drops the character after "\uN?" and reads every \'xx as Windows-1252,
// so Japanese, Central European and most Unicode RTF would lose text; literal UTF-8 it reads as is.
std::string rtf_with_utf8_text(std::string_view rtf);

// Paragraphs that type their list marker ("1.", "•", \bullet, \endash) and a tab after a hanging
// indent (\liN \fi-M), as pandoc's RTF writer and others write lists, with the marker replaced by
// U+E000, U+E010 plus the item's level (by indent, the smallest first) and U+E020 (numbered) or
// U+E021 (bulleted), from which filters/rtf_blocks.lua makes nested lists. pandoc 2.17 kept them as
// paragraphs starting "1\." and "•".
std::string rtf_with_typed_lists(std::string_view rtf);

}  // namespace scrivlane::imports
