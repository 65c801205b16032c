#pragma once

#include <string>
#include <string_view>

#include "app/import/sheet_grid.h"
#include "base/result.h"

namespace scrivlane::imports {

// A CSV file as one pipe table (the first record as the header), written in one pass over the
// text without holding its cells. The text is decoded first (a byte-order mark wins, then valid
// UTF-8, then GBK when it decodes cleanly, else windows-1252, where every byte is a character); the
// separator is the one the first record holds most of outside quotes: comma, semicolon or tab.
// A table wider than kMaxCsvColumns or longer than a note holds (kMaxCsvNoteBytes) is cut, and the
// note says so above the table.
Result<std::string, std::string> read_csv(std::string_view bytes);

inline constexpr std::size_t kMaxCsvColumns = 256;
inline constexpr std::size_t kMaxCsvNoteBytes = 16u << 20;

// The separator of the first record: ',', ';' or '\t'.
char csv_separator(std::string_view text);

// Reads records (RFC 4180 quoting: "" inside quotes, line breaks inside quotes) into the sheet's
// cells, counting them against the budget.
Status<std::string> read_csv_cells(std::string_view text, char separator, CellBudget& budget, Sheet& sheet);

}  // namespace scrivlane::imports
