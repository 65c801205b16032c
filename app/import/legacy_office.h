#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace scrivlane::imports {

// The legacy binary Office formats through the small Debian converters made for them:
// Word through antiword's DocBook output and pandoc (headings, lists, tables survive); Excel
// through catdoc's xls2csv (one table per sheet, numbers and dates as stored, sheets numbered,
// since xls2csv names none). PowerPoint has a reader of our own (office_readers.h).
// `name` is the user's file name, which the converters' own messages show in place of the copy they read.
Result<std::string, std::string> convert_legacy_word(std::string_view bytes, std::string_view name);
Result<std::string, std::string> convert_legacy_excel(std::string_view bytes, std::string_view name);

}  // namespace scrivlane::imports
