/*
 * Derives a path's extension, stem and display name from its last component, and maps extensions
 * to document formats. plain_last_name is shared by all four of them, so the same rules for "."
 * and for names that are not plain apply everywhere. document_format and is_html_file lower-case
 * the extension with ASCII rules before comparing it.
 */
#include "app/import/formats.h"

#include <algorithm>
#include <array>
#include <utility>

#include "app/vault/paths.h"
#include "base/ascii.h"
#include "base/utf8.h"

namespace scrivlane::imports {
namespace fs = std::filesystem;
namespace {

// Searched linearly after lower-casing; the 21 must equal the number of entries, since unused
// slots would be pairs with an empty key, which the empty test in document_format never lets
// match.
constexpr std::array<std::pair<std::string_view, DocumentFormat>, 21> kExtensions{{
    {"doc", DocumentFormat::LegacyWord},          {"docx", DocumentFormat::Word},
    {"docm", DocumentFormat::Word},               {"odt", DocumentFormat::OpenDocumentText},
    {"pdf", DocumentFormat::Pdf},                 {"ppt", DocumentFormat::LegacyPowerPoint},
    {"pps", DocumentFormat::LegacyPowerPoint},    {"pot", DocumentFormat::LegacyPowerPoint},
    {"pptx", DocumentFormat::PowerPoint},         {"pptm", DocumentFormat::PowerPoint},
    {"ppsx", DocumentFormat::PowerPoint},         {"ppsm", DocumentFormat::PowerPoint},
    {"rtf", DocumentFormat::Rtf},                 {"epub", DocumentFormat::Epub},
    {"xls", DocumentFormat::Spreadsheet},         {"xlsx", DocumentFormat::Spreadsheet},
    {"xlsm", DocumentFormat::Spreadsheet},        {"xlsb", DocumentFormat::Spreadsheet},
    {"ods", DocumentFormat::OpenDocumentSheet},   {"odp", DocumentFormat::OpenDocumentSlides},
    {"csv", DocumentFormat::Csv},
}};

// The last component when it is a plain name other than "..".
std::optional<std::string> plain_last_name(const fs::path& path) {
  auto name = vault::file_name_of(path);
  if (!name || *name == ".") return std::nullopt;
  return name;
}

}  // namespace

std::optional<std::string> extension_of(const fs::path& path) {
  const auto name = plain_last_name(path);
  if (!name) return std::nullopt;
  const std::size_t dot = name->rfind('.');
  // A name whose only dot is first has no extension (".md"); a name ending in "." yields "", which
  // no format or HTML test accepts. "notes.tar.gz" gives "gz".
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  std::string extension = name->substr(dot + 1);
  if (!is_valid_utf8(extension)) return std::nullopt;
  return extension;
}

std::optional<DocumentFormat> document_format(const fs::path& path) {
  const auto extension = extension_of(path);
  if (!extension || extension->empty()) return std::nullopt;
  const std::string lower = ascii_lower(*extension);
  const auto* found = std::find_if(kExtensions.begin(), kExtensions.end(), [&](const auto& e) { return e.first == lower; });
  if (found == kExtensions.end()) return std::nullopt;
  return found->second;
}

bool is_html_file(const fs::path& path) {
  const auto extension = extension_of(path);
  if (!extension) return false;
  const std::string lower = ascii_lower(*extension);
  return lower == "htm" || lower == "html";
}

std::string display_name(const fs::path& path) {
  const auto name = plain_last_name(path);
  // Without a plain last component the whole native path is shown, with ill-formed UTF-8 replaced.
  return lossy_utf8(name ? *name : path.native());
}

std::optional<std::string> stem_of(const fs::path& path) {
  const auto name = plain_last_name(path);
  if (!name) return std::nullopt;
  const std::size_t dot = name->rfind('.');
  // ".bashrc" comes back whole; "a.b.c" loses only its last extension and gives "a.b".
  if (dot == std::string::npos || dot == 0) return name;
  return name->substr(0, dot);
}

}  // namespace scrivlane::imports
