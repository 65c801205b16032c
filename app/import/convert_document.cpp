/*
 * Turns an imported document's bytes into Markdown by handing them to the converter for their
 * declared format. Empty and password-protected files are rejected first, and a successful but
 * blank result becomes an error, so no empty note is made. Spreadsheets are further sorted by
 * their bytes into legacy, xlsb and xlsx handling.
 */
#include "app/import/convert_document.h"

#include "app/import/compound_file.h"
#include "app/import/csv_text.h"
#include "app/import/epub_notes.h"
#include "app/import/legacy_office.h"
#include "app/import/odt_html.h"
#include "app/import/office_readers.h"
#include "app/import/pandoc.h"
#include "app/import/pdf_convert.h"
#include "app/import/rtf_text.h"
#include "app/import/zip_package.h"

namespace scrivlane::imports {
namespace {

// Every zip record begins "PK" (an empty archive with its end record).
bool is_zip(std::string_view bytes) {
  return bytes.starts_with("PK");
}
// A password-protected Office file is a compound file holding an "EncryptedPackage" stream,
// whatever its extension says.
bool is_encrypted_office(std::string_view bytes) {
  // The stream name is looked for as UTF-16LE text, each character followed by a zero byte,
  // anywhere in the file rather than through the directory.
  static const std::string kStreamName = [] {
    std::string name;
    for (const char c : std::string_view("EncryptedPackage")) name += {c, '\0'};
    return name;
  }();
  return is_compound_file(bytes) && bytes.find(kStreamName) != std::string_view::npos;
}

Result<std::string, std::string> convert_spreadsheet(std::string_view bytes, std::string_view name) {
  if (is_compound_file(bytes)) return convert_legacy_excel(bytes, name);
  if (is_zip(bytes)) {
    auto package = ZipPackage::open(bytes, "xlsx");
    // A zip holding xl/workbook.bin is refused with a hint; any other zip, even one ZipPackage
    // cannot open, goes to read_xlsx.
    if (package && package->has("xl/workbook.bin")) {
      return Err{std::string("xlsb（Excel 二进制工作簿）没有可用的转换器，请另存为 xlsx 后再导入")};
    }
    return read_xlsx(bytes);
  }
  return Err{std::string("不是有效的 Excel 文件（已损坏或不完整）")};
}

Result<std::string, std::string> dispatch(std::string_view bytes, DocumentFormat format, std::string_view name) {
  switch (format) {
    case DocumentFormat::LegacyWord: return convert_legacy_word(bytes, name);
    case DocumentFormat::Word: return run_pandoc(bytes, PandocInput::Docx);
    case DocumentFormat::OpenDocumentText: {
      // ODT goes through odt_as_html and then pandoc as HTML; a failed first step is returned as
      // is.
      auto html = odt_as_html(bytes);
      if (!html) return html;
      return run_pandoc(*html, PandocInput::Html);
    }
    case DocumentFormat::Pdf: return convert_pdf(bytes);
    case DocumentFormat::LegacyPowerPoint: return read_ppt(bytes);
    case DocumentFormat::PowerPoint: return read_pptx(bytes);
    case DocumentFormat::Rtf: return run_pandoc(rtf_with_typed_lists(rtf_with_utf8_text(bytes)), PandocInput::Rtf);
    case DocumentFormat::Epub: return run_pandoc(epub_with_asides_for_notes(bytes), PandocInput::Epub);
    case DocumentFormat::Spreadsheet: return convert_spreadsheet(bytes, name);
    case DocumentFormat::OpenDocumentSheet: return read_ods(bytes);
    case DocumentFormat::OpenDocumentSlides: return read_odp(bytes);
    case DocumentFormat::Csv: return read_csv(bytes);
  }
  // Reached only for a value outside the listed formats.
  return Err{std::string("不支持的文档类型")};
}

Result<std::string, std::string> not_empty(Result<std::string, std::string> markdown) {
  // Only a success made of spaces, tabs and line breaks is replaced; errors pass through
  // unchanged.
  if (markdown && markdown->find_first_not_of(" \t\r\n") == std::string::npos) {
    return Err{std::string("文档中没有可导入的内容")};
  }
  return markdown;
}

}  // namespace

Result<std::string, std::string> convert_document(std::string_view bytes, DocumentFormat format, std::string_view name) {
  if (bytes.empty()) return Err{std::string("文件是空的")};
  if (is_encrypted_office(bytes)) return Err{std::string("文件已加密，无法转换")};
  return not_empty(dispatch(bytes, format, name));
}

Result<std::string, std::string> convert_html(std::string_view text) {
  return not_empty(run_pandoc(text, PandocInput::Html));
}

}  // namespace scrivlane::imports
