/*
 * Renders a spreadsheet cell's number as text under a format code. format_number splits the code
 * into sections at unquoted semicolons, picks the section for the value's sign, and tokenizes it
 * into literals and placeholders. Sections with any date or time token go to format_date, which
 * turns the serial day number into a calendar date and a time of day. Sections with digit
 * placeholders go to format_plain_number, which builds the digits with printf and then applies
 * padding, grouping, percent and exponent. Anything it does not render falls back to general,
 * which prints up to ten significant digits.
 */
#include "app/import/number_format.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "base/ascii.h"

namespace scrivlane::imports {
namespace {

// A token of a format section: a literal to copy, or a placeholder letter run ("yyyy", "0.00").
struct Token {
  // True for text that is copied as it stands; false for a placeholder. Placeholder text is never
  // empty, so callers may read its front().
  bool literal = false;
  std::string text;
};

// Splits at each semicolon outside double quotes. A backslash keeps the next character in the
// current section, so an escaped ';' never splits. The result holds at least one section. Example:
// "#,##0 ;(#,##0)" gives "#,##0 " and "(#,##0)".
std::vector<std::string> split_sections(std::string_view code) {
  std::vector<std::string> sections(1);
  bool quoted = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '"') quoted = !quoted;
    if (c == '\\' && i + 1 < code.size()) {
      sections.back() += code.substr(i, 2);
      ++i;
      continue;
    }
    if (c == ';' && !quoted) sections.emplace_back();
    else sections.back() += c;
  }
  return sections;
}

// Walks the section once, left to right. Quoted text and backslash-escaped characters become
// literals. "_x" becomes one space, and "*x" is dropped together with its character. A bracket
// becomes either a currency literal (the text after "$" up to "-") or an elapsed-time token such
// as "[h]"; any other bracket is dropped. Letters y, m, d, h and s are lowercased and merged into
// a run. Digits and other characters stay one per token, so "0.00" gives "0", ".", "0", "0".
std::vector<Token> tokenize(std::string_view section) {
  std::vector<Token> tokens;
  const auto literal = [&](std::string_view text) { tokens.push_back({true, std::string(text)}); };
  for (std::size_t i = 0; i < section.size(); ++i) {
    const char c = section[i];
    if (c == '"') {
      // An unclosed quote takes the rest of the section as literal text and ends the walk.
      const std::size_t end = section.find('"', i + 1);
      literal(section.substr(i + 1, (end == std::string_view::npos ? section.size() : end) - i - 1));
      i = end == std::string_view::npos ? section.size() : end;
    } else if (c == '\\' && i + 1 < section.size()) {
      literal(section.substr(++i, 1));
    } else if (c == '_' && i + 1 < section.size()) {
      literal(" ");
      ++i;
    } else if (c == '*' && i + 1 < section.size()) {
      ++i;
    } else if (c == '[') {
      const std::size_t end = section.find(']', i);
      const std::string_view inside = section.substr(i + 1, (end == std::string_view::npos ? section.size() : end) - i - 1);
      if (inside.starts_with('$')) literal(inside.substr(1, inside.find('-') == std::string_view::npos ? std::string_view::npos : inside.find('-') - 1));
      else if (!inside.empty() && std::string_view("hHmMsS").find(inside.front()) != std::string_view::npos) tokens.push_back({false, "[" + ascii_lower(inside) + "]"});
      i = end == std::string_view::npos ? section.size() : end;
    } else if ((c == 'E' || c == 'e') && i + 1 < section.size() && (section[i + 1] == '+' || section[i + 1] == '-')) {
      tokens.push_back({false, std::string(section.substr(i, 2))});
      ++i;
    } else if (std::string_view("$-+/():!^&'~{}<>= ").find(c) != std::string_view::npos) {
      literal(section.substr(i, 1));
    } else if (section.substr(i).starts_with("AM/PM") || section.substr(i).starts_with("am/pm")) {
      tokens.push_back({false, "AM/PM"});
      i += 4;
    } else {
      const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // A letter merges only into a placeholder whose last letter matches it case-insensitively.
      // So "mm:ss" gives "mm", ":" and "ss", because the ':' literal keeps the two runs apart.
      if (!tokens.empty() && !tokens.back().literal && !tokens.back().text.empty() &&
          std::tolower(static_cast<unsigned char>(tokens.back().text.back())) == lower && std::string_view("ymdhs").find(lower) != std::string_view::npos) {
        tokens.back().text += lower;
      } else {
        tokens.push_back({false, std::string(1, std::string_view("ymdhs").find(lower) != std::string_view::npos ? lower : c)});
      }
    }
  }
  return tokens;
}

// One qualifying token makes the whole section a date or time. Any bracket token qualifies, which
// covers elapsed hours, minutes and seconds.
bool is_date_token(const Token& t) {
  return !t.literal && (t.text.front() == 'y' || t.text.front() == 'm' || t.text.front() == 'd' || t.text.front() == 'h' ||
                        t.text.front() == 's' || t.text == "AM/PM" || t.text.starts_with("["));
}

// %.10g prints at most ten significant digits and switches to exponent form for very large or
// small values: 1234.5 gives "1234.5", and 1e20 gives "1e+20".
std::string general(double value) {
  char out[64];
  std::snprintf(out, sizeof out, "%.10g", value);
  return out;
}

constexpr std::array<const char*, 12> kMonths = {"January", "February", "March",     "April",   "May",      "June",
                                                 "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<const char*, 7> kWeekdays = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// Zero-pads to at least two digits: 7 gives "07", while 123 stays "123".
std::string two(long v) {
  char out[24];
  std::snprintf(out, sizeof out, "%02ld", v);
  return out;
}

// Rounds the serial to the nearest second, then splits it into whole days and seconds of the day.
// Example: 45000.75 is 3888064800 seconds, so days is 45000 and seconds is 64800, which is 18:00.
// Under "h:mm AM/PM" that shows "6:00 PM".
std::string format_date(double value, const std::vector<Token>& tokens, bool date1904) {
  using namespace std::chrono;
  // Values outside 0 to 2958465 are not treated as dates and print as general does.
  if (value < 0 || value > 2958465) return general(value);
  long long serial_seconds = std::llround(value * 86400.0);
  long long days = serial_seconds / 86400;
  long long seconds = serial_seconds % 86400;
  // The 1900 system counts a 29 February 1900 that never was: serial 60.
  sys_days base = date1904 ? sys_days(year(1904) / January / 1) : sys_days(year(1899) / December / 31);
  // With a base of 31 December 1899, serial 1 is 1 January 1900. From serial 60 on, the base moves
  // back a day, so serial 61 lands on 1 March 1900. Serial 60 itself is shown as 29 February 1900
  // through leap_day_1900. In the 1904 system, serial 0 is 1 January 1904.
  if (!date1904 && days >= 60) base = sys_days(year(1899) / December / 30);
  const bool leap_day_1900 = !date1904 && days == 60;
  const year_month_day date = leap_day_1900 ? year(1900) / February / 29 : year_month_day{base + ::std::chrono::days(days)};
  const weekday wd{base + ::std::chrono::days(days)};
  // Any AM/PM token switches every hour token in the section to the 12-hour clock.
  const bool twelve_hour = std::any_of(tokens.begin(), tokens.end(), [](const Token& t) { return t.text == "AM/PM"; });
  const long hour = static_cast<long>(seconds / 3600), minute = static_cast<long>(seconds / 60 % 60), second = static_cast<long>(seconds % 60);
  std::string out;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (t.literal) {
      out += t.text;
      continue;
    }
    const char kind = t.text.front();
    const std::size_t n = t.text.size();
    // "m" right after hours or right before seconds is minutes.
    bool minutes = false;
    if (kind == 'm') {
      // Scans back to the nearest placeholder, skipping literals such as ':'; an hour run or "[h]"
      // there makes this "m" minutes. Otherwise the nearest placeholder after it decides, and a
      // seconds run makes it minutes. So "mm:ss" is minutes, while the "mm" in "yyyy-mm-dd" is a
      // month.
      for (std::size_t j = i; j-- > 0;) {
        if (tokens[j].literal) continue;
        minutes = tokens[j].text.front() == 'h' || tokens[j].text == "[h]";
        break;
      }
      for (std::size_t j = i + 1; !minutes && j < tokens.size(); ++j) {
        if (tokens[j].literal) continue;
        minutes = tokens[j].text.front() == 's';
        break;
      }
    }
    // One or two y's give the year's last two digits; three or more give all four.
    if (kind == 'y') out += n <= 2 ? two(static_cast<int>(date.year()) % 100) : std::to_string(static_cast<int>(date.year()));
    else if (kind == 'm' && minutes) out += n >= 2 ? two(minute) : std::to_string(minute);
    else if (kind == 'm') {
      const unsigned month = static_cast<unsigned>(date.month());
      // The month depends on run length: 1 and 2 give numbers, 3 the short name, 4 the full name,
      // and 5 or more the first letter.
      out += n == 1 ? std::to_string(month) : n == 2 ? two(month) : n == 3 ? std::string(kMonths[month - 1]).substr(0, 3)
                     : n == 4 ? kMonths[month - 1] : std::string(kMonths[month - 1]).substr(0, 1);
    } else if (kind == 'd') {
      const unsigned day = static_cast<unsigned>(date.day());
      // The day depends on run length: 1 and 2 give numbers, 3 the short weekday name, and 4 or
      // more the full one. c_encoding counts from Sunday as 0, matching kWeekdays.
      out += n == 1 ? std::to_string(day) : n == 2 ? two(day) : n == 3 ? std::string(kWeekdays[wd.c_encoding()]).substr(0, 3) : kWeekdays[wd.c_encoding()];
    } else if (kind == 'h') {
      // On the 12-hour clock both 0 and 12 show as 12, so 00:30 reads 12:30 AM.
      const long shown = twelve_hour ? (hour % 12 == 0 ? 12 : hour % 12) : hour;
      out += n >= 2 ? two(shown) : std::to_string(shown);
    } else if (kind == 's') out += n >= 2 ? two(second) : std::to_string(second);
    else if (t.text == "AM/PM") out += hour < 12 ? "AM" : "PM";
    else if (t.text == "[h]") out += std::to_string(serial_seconds / 3600);
    else if (t.text == "[m]" || t.text == "[mm]") out += std::to_string(serial_seconds / 60);
    else if (t.text == "[s]" || t.text == "[ss]") out += std::to_string(serial_seconds);
    else if (t.text == "." || t.text == "0") out += t.text;
  }
  return out;
}

// Inserts a comma wherever the number of digits left to write is a multiple of three: "1234567"
// gives "1,234,567". Inputs of three or fewer digits pass through unchanged.
std::string group_thousands(const std::string& digits) {
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// Gathers every placeholder into one pattern string. Literal text before the first placeholder
// becomes a prefix, and all literal text after it becomes a suffix. It then formats |value| with
// printf and shapes the digits to the pattern. Example: 1234.5 under "#,##0.00" has two decimals,
// so printf gives "1234.50", and grouping makes it "1,234.50".
std::string format_plain_number(double value, const std::vector<Token>& tokens, bool show_sign) {
  std::string before, after, pattern;
  bool seen_digits = false;
  for (const Token& t : tokens) {
    const bool placeholder = !t.literal && std::string_view("0#?.,Ee").find(t.text.front()) != std::string_view::npos;
    // Each "%" token scales the value by 100 once more: 0.256 under "0.0%" gives "25.6%".
    if (!t.literal && t.text == "%") {
      value *= 100.0;
      (seen_digits ? after : before) += '%';
    } else if (placeholder) {
      seen_digits = true;
      pattern += t.text;
    } else {
      (seen_digits ? after : before) += t.text;
    }
  }
  const std::size_t exponent = pattern.find_first_of("Ee");
  const std::string mantissa = pattern.substr(0, exponent);
  const std::size_t dot = mantissa.find('.');
  const std::string integer_part = mantissa.substr(0, dot);
  // Counts the placeholders after the decimal point in the mantissa; with no point there are no
  // decimals.
  const auto decimal_places = [&](std::string_view which) {
    return dot == std::string::npos ? 0 : static_cast<int>(std::count_if(mantissa.begin() + static_cast<std::ptrdiff_t>(dot), mantissa.end(), [&](char c) { return which.find(c) != std::string_view::npos; }));
  };
  const int decimals = decimal_places("0#?");
  const int required_decimals = decimal_places("0");
  // Grouping needs a comma in the integer part with a placeholder after it. A comma after the last
  // placeholder, as in "0,", does not group.
  const bool grouping = integer_part.find(',') != std::string::npos && integer_part.find_last_of("0#?") > integer_part.find(',');
  char buffer[512];
  std::string number;
  if (exponent != std::string::npos) {
    // %.*E rounds to the pattern's decimals. The exponent is then rewritten with as many digits as
    // the pattern has zeros after "E", and at least one. Example: 12345 under "0.00E+00" gives
    // "1.23E+04", and under "##0.0E+0" gives "1.2E+4".
    std::snprintf(buffer, sizeof buffer, "%.*E", decimals, std::fabs(value));
    number = buffer;
    const std::size_t e = number.find('E');
    const int power = std::atoi(number.c_str() + e + 1);
    const std::size_t exponent_digits = std::max<std::size_t>(1, std::count(pattern.begin() + static_cast<std::ptrdiff_t>(exponent), pattern.end(), '0'));
    std::string digits = std::to_string(std::abs(power));
    while (digits.size() < exponent_digits) digits.insert(0, 1, '0');
    number = number.substr(0, e) + "E" + (power < 0 ? "-" : "+") + digits;
  } else {
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, std::fabs(value));
    number = buffer;
    const std::size_t point = number.find('.');
    std::string whole = number.substr(0, point);
    const std::size_t min_digits = static_cast<std::size_t>(std::count(integer_part.begin(), integer_part.end(), '0'));
    // With no '0' in the integer part a lone zero is dropped, so 0.5 under "#.00" shows ".50".
    // Zeros in the integer part set a minimum width, padded on the left.
    if (whole == "0" && min_digits == 0) whole.clear();
    while (whole.size() < min_digits) whole.insert(0, 1, '0');
    // The fraction keeps its point. Under "0.0#", 2.5 prints "2.50" and is trimmed to "2.5", but
    // never below the count of '0' places.
    std::string fraction = point == std::string::npos ? "" : number.substr(point);
    // "#" decimals show only when they are not trailing zeros.
    while (fraction.size() > static_cast<std::size_t>(required_decimals) + 1 && fraction.back() == '0') fraction.pop_back();
    number = (grouping ? group_thousands(whole) : whole) + fraction;
  }
  // A minus shows only when the sign is wanted and the rounded text has a nonzero digit. So -0.001
  // under "0.00" shows "0.00", not "-0.00".
  const bool negative = show_sign && value < 0 && number.find_first_not_of("0.,E+-") != std::string::npos;
  return (negative ? "-" : "") + before + number + after;
}

}  // namespace

// Every id not listed here, including 0, gives "General".
std::string_view builtin_number_format(unsigned id) {
  switch (id) {
    case 1: return "0";
    case 2: return "0.00";
    case 3: return "#,##0";
    case 4: return "#,##0.00";
    case 9: return "0%";
    case 10: return "0.00%";
    case 11: return "0.00E+00";
    case 14: return "yyyy-mm-dd";
    case 15: return "d-mmm-yy";
    case 16: return "d-mmm";
    case 17: return "mmm-yy";
    case 18: return "h:mm AM/PM";
    case 19: return "h:mm:ss AM/PM";
    case 20: return "h:mm";
    case 21: return "h:mm:ss";
    case 22: return "yyyy-mm-dd h:mm";
    case 37: return "#,##0 ;(#,##0)";
    case 38: return "#,##0 ;(#,##0)";
    case 39: return "#,##0.00;(#,##0.00)";
    case 40: return "#,##0.00;(#,##0.00)";
    case 45: return "mm:ss";
    case 46: return "[h]:mm:ss";
    case 47: return "mm:ss.0";
    case 48: return "##0.0E+0";
    case 49: return "@";
    default: return "General";
  }
}

// A negative value takes the second section when that section is non-empty, and is then shown
// without its sign, because the section's own literals mark it: -1234 under "#,##0 ;(#,##0)" gives
// "(1,234)". Zero takes a non-empty third section. Every other case uses the first section.
std::string format_number(double value, std::string_view code, bool date1904) {
  // Infinity and NaN print as general does, before any section is looked at.
  if (!std::isfinite(value)) return general(value);
  const std::vector<std::string> sections = split_sections(code);
  std::string_view section = sections.front();
  bool show_sign = true;
  if (value < 0 && sections.size() >= 2 && !sections[1].empty()) {
    section = sections[1];
    show_sign = false;
  } else if (value == 0 && sections.size() >= 3 && !sections[2].empty()) {
    section = sections[2];
  }
  // Fraction formats (a '?' together with a '/'), the text format "@" and any section naming
  // General all print as general.
  const bool fraction = section.find('?') != std::string_view::npos && section.find('/') != std::string_view::npos;
  if (fraction || section == "@" || ascii_lower(section).find("general") != std::string::npos) return general(value);
  const std::vector<Token> tokens = tokenize(section);
  if (std::any_of(tokens.begin(), tokens.end(), is_date_token)) return format_date(value, tokens, date1904);
  // A section with no digit placeholder shows its own text instead of the number, such as a quoted
  // "n/a"; if that text is empty, general is used.
  if (std::none_of(tokens.begin(), tokens.end(), [](const Token& t) { return !t.literal && std::string_view("0#?").find(t.text.front()) != std::string_view::npos; })) {
    std::string literal_only;
    for (const Token& t : tokens) literal_only += t.text;
    return literal_only.empty() ? general(value) : literal_only;
  }
  // When the sign is dropped only the magnitude is passed, so the section's literals alone carry
  // the sign.
  return format_plain_number(show_sign ? value : std::fabs(value), tokens, show_sign);
}

}  // namespace scrivlane::imports
