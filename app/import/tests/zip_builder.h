/*
 * Test helpers that build real zip files on disk. workbook_parts supplies the minimal
 * name-and-bytes parts of a one-sheet workbook, and tests may append more, such as xl/styles.xml.
 * write_zip writes them out for the reader to load back.
 */
#pragma once

#include <zip.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace scrivlane::imports::testing {

// Writes a zip of the given parts (name, bytes), deflated; `password` encrypts every part (AES-256).
inline bool write_zip(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& parts,
                      const char* password = nullptr) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) return false;
  for (const auto& [name, bytes] : parts) {
    // The source does not own the bytes, and libzip reads them only at zip_close, so every part
    // must stay alive until this function returns.
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    // A source that failed to be added is still ours to free, and zip_discard drops the archive
    // without writing it.
    if (index < 0) {
      zip_source_free(source);
      zip_discard(archive);
      return false;
    }
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
    if (password != nullptr) zip_file_set_encryption(archive, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256, password);
  }
  return zip_close(archive) == 0;
}

// The parts of a workbook with one sheet whose XML is `sheet_data` inside <sheetData>.
inline std::vector<std::pair<std::string, std::string>> workbook_parts(std::string sheet_data) {
  // Relationship rId1 ties sheet S to worksheets/sheet1.xml; no shared strings or styles part is
  // included.
  return {
      {"xl/workbook.xml",
       "<workbook xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
       "<sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       "<Relationships><Relationship Id=\"rId1\" Type=\"worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
      {"xl/worksheets/sheet1.xml", "<worksheet><sheetData>" + std::move(sheet_data) + "</sheetData></worksheet>"},
  };
}

}  // namespace scrivlane::imports::testing
