#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace scrivlane::imports {

// The formats the document converter tells apart, each from its extensions (any ASCII case).
enum class DocumentFormat {
  LegacyWord,          // doc
  Word,                // docx, docm
  OpenDocumentText,    // odt
  Pdf,                 // pdf
  LegacyPowerPoint,    // ppt, pps, pot
  PowerPoint,          // pptx, pptm, ppsx, ppsm
  Rtf,                 // rtf
  Epub,                // epub
  Spreadsheet,         // xls, xlsx, xlsm, xlsb
  OpenDocumentSheet,   // ods
  OpenDocumentSlides,  // odp
  Csv,                 // csv
};

// The text after the last "." of the last component: none when that component is not a plain name
// (or is ".."), has no ".", has its only "." first ('.md'), or the text is not valid UTF-8.
std::optional<std::string> extension_of(const std::filesystem::path& path);

std::optional<DocumentFormat> document_format(const std::filesystem::path& path);
// htm, html in any ASCII case.
bool is_html_file(const std::filesystem::path& path);

// The last component as text (U+FFFD for ill-formed UTF-8) when it is a plain name; otherwise the
// whole path as text.
std::string display_name(const std::filesystem::path& path);
// The last component without its extension, when there is a plain last component.
std::optional<std::string> stem_of(const std::filesystem::path& path);

}  // namespace scrivlane::imports
