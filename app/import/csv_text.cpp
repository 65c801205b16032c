/*
 * Reads CSV text two ways: read_csv turns a whole file into one Markdown pipe table, and
 * read_csv_cells fills a sheet's cells. Both walk the text with for_each_field, which calls back
 * once per field with its row, its column and whether the record ends there. read_csv decodes the
 * bytes, picks the separator from the first record and runs a measuring pass for the total record
 * and column counts. A writing pass then stops once the note would pass kMaxCsvNoteBytes.
 */
#include "app/import/csv_text.h"

#include <algorithm>

#include "app/import/markdown_writer.h"
#include "app/import/text_decode.h"
#include "base/utf8.h"

namespace scrivlane::imports {
namespace {

// Fills `owned` unless the bytes are UTF-8 already, which are then read in place.
std::string_view decode_csv_bytes(std::string_view bytes, std::string& owned) {
  if (decode_by_bom(bytes, owned)) return owned;
  if (is_valid_utf8(bytes)) return bytes;
  Decoded gbk = decode_with_icu(bytes, "GB18030");
  owned = gbk.malformed ? decode_with_icu(bytes, "windows-1252").text : std::move(gbk.text);
  return owned;
}

// Calls `field(row, column, text, record_ends)` for every field, in order, until it returns false.
// The text passed lives until the next call.
template <typename Field>
void for_each_field(std::string_view text, char separator, Field&& field) {
  std::size_t row = 0, column = 0, i = 0;
  std::string unquoted;
  while (i < text.size()) {
    std::string_view value;
    if (text[i] == '"') {
      unquoted.clear();
      for (++i; i < text.size(); ++i) {
        if (text[i] == '"') {
          // A doubled quote inside quotes yields one quote, line breaks inside quotes stay in the
          // value, and a missing closing quote takes the rest of the text.
          if (i + 1 < text.size() && text[i + 1] == '"') ++i;
          else break;
        }
        unquoted += text[i];
      }
      // Steps over the closing quote: "a""b"x gives a"bx.
      ++i;
      // Text after the closing quote belongs to the field, as spreadsheets read it.
      const std::size_t rest = i;
      while (i < text.size() && text[i] != separator && text[i] != '\n' && text[i] != '\r') ++i;
      if (i > rest) unquoted.append(text.substr(rest, i - rest));
      value = unquoted;
    } else {
      const std::size_t start = i;
      while (i < text.size() && text[i] != separator && text[i] != '\n' && text[i] != '\r') ++i;
      value = text.substr(start, i - start);
    }
    // A record ends at any character other than the separator, or at the end of the text; \r\n, a
    // lone \r and a lone \n each end one record.
    const bool record_ends = i >= text.size() || text[i] != separator;
    if (!field(row, column, value, record_ends)) return;
    if (!record_ends) {
      ++column;
      ++i;
      continue;
    }
    if (i < text.size() && text[i] == '\r') ++i;
    if (i < text.size() && text[i] == '\n') ++i;
    ++row;
    column = 0;
  }
}

// A line with nothing on it is no record.
bool blank_record(std::size_t column, std::string_view value, bool record_ends) {
  return column == 0 && record_ends && value.empty();
}

struct CsvShape {
  std::size_t records = 0;
  std::size_t columns = 0;
};

CsvShape measure(std::string_view text, char separator) {
  CsvShape shape;
  for_each_field(text, separator, [&](std::size_t, std::size_t column, std::string_view value, bool record_ends) {
    // Blank lines count neither as records nor toward the width, which is the widest record's last
    // column + 1.
    if (record_ends && !blank_record(column, value, record_ends)) {
      ++shape.records;
      shape.columns = std::max(shape.columns, column + 1);
    }
    return true;
  });
  return shape;
}

std::string cut_warning(const CsvShape& shape, std::size_t kept_records) {
  std::string kept;
  if (kept_records < shape.records) {
    kept = "前 " + std::to_string(kept_records) + " 行（共 " + std::to_string(shape.records) + " 行）";
  }
  if (shape.columns > kMaxCsvColumns) {
    if (!kept.empty()) kept += "与";
    kept += "前 " + std::to_string(kMaxCsvColumns) + " 列（共 " + std::to_string(shape.columns) + " 列）";
  }
  return kept.empty() ? kept : "表格过大，笔记只收了" + kept + "。\n\n";
}

}  // namespace

char csv_separator(std::string_view text) {
  std::size_t commas = 0, semicolons = 0, tabs = 0;
  bool quoted_part = false;
  for (const char c : text) {
    // Quotes toggle, so line breaks inside them do not end the first record. a;b;"c,d" gives two
    // semicolons and no commas, so ';' wins; ties fall to the comma.
    if (c == '"') quoted_part = !quoted_part;
    else if (!quoted_part && (c == '\n' || c == '\r')) break;
    else if (!quoted_part && c == ',') ++commas;
    else if (!quoted_part && c == ';') ++semicolons;
    else if (!quoted_part && c == '\t') ++tabs;
  }
  if (tabs > commas && tabs > semicolons) return '\t';
  return semicolons > commas ? ';' : ',';
}

Result<std::string, std::string> read_csv(std::string_view bytes) {
  std::string owned;
  const std::string_view text = decode_csv_bytes(bytes, owned);
  const char separator = csv_separator(text);
  const CsvShape shape = measure(text, separator);
  const std::size_t columns = std::min(shape.columns, kMaxCsvColumns);
  std::string table;
  // Reserves the text plus a quarter for the cell syntax, capped at the note limit: 1 MB of text
  // reserves 1.25 MB + 64.
  table.reserve(std::min(text.size() + text.size() / 4, kMaxCsvNoteBytes) + 64);
  std::string row;
  std::size_t kept = 0;
  for_each_field(text, separator, [&](std::size_t, std::size_t column, std::string_view value, bool record_ends) {
    if (blank_record(column, value, record_ends)) return true;
    if (column == 0) row = "|";
    if (column < columns) row += ' ' + escape_inline(value, false) + " |";
    if (!record_ends) return true;
    // Short records are padded with empty cells to the table's width.
    for (std::size_t c = column + 1; c < columns; ++c) row += "  |";
    row += '\n';
    // The first kept record becomes the header with the --- row and is always kept. A later row
    // that would pass kMaxCsvNoteBytes stops the pass, so no row after it is written, however
    // short.
    if (kept == 0) {
      for (std::size_t c = 0; c < columns; ++c) row += c == 0 ? "| --- |" : " --- |";
      row += '\n';
    } else if (table.size() + row.size() > kMaxCsvNoteBytes) {
      return false;
    }
    table += row;
    ++kept;
    return true;
  });
  // With no non-blank record the text is empty, which not_empty in convert_document turns into an
  // error.
  if (kept == 0) return std::string();
  return cut_warning(shape, kept) + table;
}

Status<std::string> read_csv_cells(std::string_view text, char separator, CellBudget& budget, Sheet& sheet) {
  Status<std::string> status = Unit{};
  for_each_field(text, separator, [&](std::size_t row, std::size_t column, std::string_view value, bool) {
    // Empty fields make no cell and cost nothing from the budget; blank lines still advance the
    // row.
    if (value.empty()) return true;
    status = budget.take();
    // A refused take stops the walk, and its status is returned.
    if (!status) return false;
    sheet.cells[{row, column}] = std::string(value);
    return true;
  });
  return status;
}

}  // namespace scrivlane::imports
