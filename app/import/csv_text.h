#pragma once

#include <string>
#include <string_view>

#include "app/import/sheet_grid.h"
#include "base/result.h"

namespace scrivlane::imports {

// CSV as spreadsheets save it, made ready for pandoc: the text decoded to UTF-8 (a byte-order mark
// wins, then valid UTF-8, then GBK when it decodes cleanly, else windows-1252, where every byte is
// a character) and, when the first record holds more semicolons than commas outside quotes,
// rewritten with commas.
std::string csv_for_pandoc(std::string_view bytes);

// The separator of the first record: ';' or ','.
char csv_separator(std::string_view text);

// Reads records (RFC 4180 quoting: "" inside quotes, line breaks inside quotes) into the sheet's
// cells, counting them against the budget.
Status<std::string> read_csv_cells(std::string_view text, char separator, CellBudget& budget, Sheet& sheet);

}  // namespace scrivlane::imports
