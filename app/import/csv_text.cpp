#include "app/import/csv_text.h"

#include <functional>

#include "app/import/text_decode.h"
#include "base/utf8.h"

namespace scrivlane::imports {
namespace {

std::string decode_csv_bytes(std::string_view bytes) {
  std::string text;
  if (decode_by_bom(bytes, text)) return text;
  if (is_valid_utf8(bytes)) return std::string(bytes);
  Decoded gbk = decode_with_icu(bytes, "GB18030");
  if (!gbk.malformed) return std::move(gbk.text);
  return decode_with_icu(bytes, "windows-1252").text;
}

// Calls `field(row, column, text)` for every field; stops at the first failure it returns.
Status<std::string> for_each_field(std::string_view text, char separator,
                                   const std::function<Status<std::string>(std::size_t, std::size_t, std::string)>& field) {
  std::size_t row = 0, column = 0, i = 0;
  while (i < text.size()) {
    std::string value;
    if (text[i] == '"') {
      for (++i; i < text.size(); ++i) {
        if (text[i] == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') ++i;
          else break;
        }
        value += text[i];
      }
      ++i;
    }
    while (i < text.size() && text[i] != separator && text[i] != '\n' && text[i] != '\r') value += text[i++];
    if (auto taken = field(row, column, std::move(value)); !taken) return taken;
    if (i < text.size() && text[i] == separator) {
      ++column;
      ++i;
      continue;
    }
    if (i < text.size() && text[i] == '\r') ++i;
    if (i < text.size() && text[i] == '\n') ++i;
    ++row;
    column = 0;
  }
  return Unit{};
}

std::string quoted(const std::string& value) {
  if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
  std::string out = "\"";
  for (const char c : value) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + '"';
}

}  // namespace

char csv_separator(std::string_view text) {
  std::size_t commas = 0, semicolons = 0;
  bool quoted_part = false;
  for (const char c : text) {
    if (c == '"') quoted_part = !quoted_part;
    else if (!quoted_part && (c == '\n' || c == '\r')) break;
    else if (!quoted_part && c == ',') ++commas;
    else if (!quoted_part && c == ';') ++semicolons;
  }
  return semicolons > commas ? ';' : ',';
}

std::string csv_for_pandoc(std::string_view bytes) {
  std::string text = decode_csv_bytes(bytes);
  if (csv_separator(text) == ',') return text;
  std::string out;
  std::size_t current_row = 0;
  for_each_field(text, ';', [&](std::size_t row, std::size_t column, std::string value) -> Status<std::string> {
    if (row != current_row) out += '\n';
    else if (column > 0) out += ',';
    current_row = row;
    out += quoted(value);
    return Unit{};
  });
  return out + '\n';
}

Status<std::string> read_csv_cells(std::string_view text, char separator, CellBudget& budget, Sheet& sheet) {
  return for_each_field(text, separator, [&](std::size_t row, std::size_t column, std::string value) -> Status<std::string> {
    if (value.empty()) return Unit{};
    if (auto taken = budget.take(); !taken) return taken;
    sheet.cells[{row, column}] = std::move(value);
    return Unit{};
  });
}

}  // namespace scrivlane::imports
