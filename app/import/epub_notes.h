#pragma once

#include <string>
#include <string_view>

namespace scrivlane::imports {

// The EPUB with its footnotes in the form pandoc 2.17's EPUB reader makes footnotes of. EPUB 3
// books (pandoc's own among them) write notes as list items, sections or paragraphs marked
// epub:type "footnote" or "endnote" (or role "doc-footnote"/"doc-endnote"); the reader knows only
// <aside epub:type="footnote">, so it dropped the marker in the text and kept each note, with a dead
// back-link, at the chapter's end. Each such note becomes an aside without its back-links, and each
// reference (epub:type "noteref" or role "doc-noteref") is marked the way the reader expects.
// Notes in another file than their reference are left as they are. The bytes come back unchanged
// when nothing needs changing or the package cannot be read.
std::string epub_with_asides_for_notes(std::string_view bytes);

}  // namespace scrivlane::imports
