#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace scrivlane::imports {

// pandoc reads these (its own format names).
enum class PandocInput { Docx, Odt, Epub, Rtf, Html, DocBook };

// Converts with pandoc --sandbox to GitHub-flavoured Markdown without raw HTML and without line
// wrapping, through the filters below. Text inputs must already be UTF-8. Fails with a
// displayable text when pandoc is missing, fails, runs too long or writes nothing usable.
Result<std::string, std::string> run_pandoc(std::string_view bytes, PandocInput input);

// The pandoc executable used ("/usr/bin/pandoc").
extern const char* const kPandoc;

// Lua filters: divs and spans give way to their content, pictures inside the document become data
// URLs (see embedded_images.h), every table stays a pipe table (cells flattened to one line, spans
// written out), and links or images that could run code keep only their text. Nothing the document
// shows is left as raw HTML, which notes do not show.
extern const std::string_view kUnwrapContainersFilter;
extern const std::string_view kEmbeddedImagesFilter;
extern const std::string_view kPipeTablesFilter;
extern const std::string_view kSafeLinksFilter;
// Before them, for HTML: a page's notes (a superscript link to a list item at the end) become
// footnotes.
extern const std::string_view kHtmlNotesFilter;
// For RTF: the typed list items that rtf_with_typed_lists marks made nested lists, and tables that
// pandoc's reader puts into the note after them put back.
extern const std::string_view kRtfBlocksFilter;

}  // namespace scrivlane::imports
