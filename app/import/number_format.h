#pragma once

#include <string>
#include <string_view>

namespace scrivlane::imports {

// The format code of one of the spreadsheet's built-in number formats (0 is "General"); the
// locale-dependent short date (14) is written year first.
std::string_view builtin_number_format(unsigned id);

// A cell's number as the spreadsheet shows it under a format code: sections for positive,
// negative and zero values, literals, digits and decimals, grouping, percent, scientific notation,
// and dates and times from serial day numbers (1900 or 1904 system). Colours, conditions and
// fill characters are left out; fractions and anything not understood show as "General" does.
std::string format_number(double value, std::string_view code, bool date1904);

}  // namespace scrivlane::imports
