/*
 * Builds the texts that decode errors show. describe_unexpected names a value's kind and, for
 * scalars, its content; invalid_type wraps that as "invalid type: …, expected …". debug_quoted and
 * float_text format strings and floats for these messages.
 */
#include "base/json_decode.h"

#include <charconv>

namespace scrivlane::json {
namespace {

// A string as it is quoted in errors: double quotes, with quotes, backslashes and controls escaped.
std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          static constexpr char hex[] = "0123456789abcdef";
          out += "\\u{";
          if (static_cast<unsigned char>(c) >= 0x10) out += hex[static_cast<unsigned char>(c) >> 4];
          out += hex[static_cast<unsigned char>(c) & 0xf];
          out += '}';
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string float_text(double value) {
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  // If to_chars fails, `end` is ignored and the text starts empty.
  std::string text(buffer, ec == std::errc() ? end : buffer);
  // A float that prints like an integer gets ".0", so 3.0 reads `3.0` rather than `3`. 'e'/'E'
  // cover exponents and 'i'/'n' cover inf and nan.
  if (text.find_first_of(".eEin") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

std::string describe_unexpected(const Value& value) {
  switch (value.type()) {
    case Value::value_t::null: return "null";
    case Value::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Value::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Value::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Value::value_t::number_float: return "floating point `" + float_text(value.get<double>()) + "`";
    case Value::value_t::string: return "string " + debug_quoted(value.get_ref<const std::string&>());
    case Value::value_t::array: return "sequence";
    // Objects and any remaining kinds are all named "map".
    default: return "map";
  }
}

std::string invalid_type(const Value& value, std::string_view expected) {
  return "invalid type: " + describe_unexpected(value) + ", expected " + std::string(expected);
}

}  // namespace scrivlane::json
