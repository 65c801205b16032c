#pragma once

// Strict decoding of JSON values into plain records, with the usual error texts:
// "missing field `start`", "duplicate field `enabled`",
// "invalid type: string \"yes\", expected a boolean", "invalid value: integer `-1`, expected u64".
//
// A record opts in by specialising json::Record:
//
//   template <> struct json::Record<Edit> {
//     static constexpr std::string_view name = "struct Edit";
//     static constexpr auto fields = std::tuple{json::field("start", &Edit::start), ...};
//   };
//
// Unknown keys are ignored, an optional field may be missing or null, everything else must be present once.

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/json_value.h"
#include "base/result.h"

namespace scrivlane::json {

template <class R, class M>
struct Field {
  std::string_view key;
  M R::*member;
};

template <class R, class M>
constexpr Field<R, M> field(std::string_view key, M R::*member) {
  return {key, member};
}

template <class T>
struct Record;

template <class T>
concept DecodableRecord = requires {
  Record<T>::name;
  Record<T>::fields;
};

// How a value that did not fit is named in errors: "string \"yes\"", "integer `5`", "map".
std::string describe_unexpected(const Value& value);
std::string invalid_type(const Value& value, std::string_view expected);

template <class T>
struct Decode;

template <class T>
Result<T, std::string> decode(const Value& value) {
  return Decode<T>::from(value);
}

// Parses a whole text (one value, white space around it) and decodes it.
template <class T>
Result<T, std::string> decode_text(std::string_view text) {
  auto value = parse(text);
  if (!value) return Err{std::move(value).error()};
  return decode<T>(*value);
}

template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;

// Calls f(index, key, member pointer) for every field of a record, in declaration order.
template <class R, class F>
void for_each_field(F&& f) {
  std::apply(
      [&](const auto&... fields) {
        std::size_t index = 0;
        (f(index++, fields.key, fields.member), ...);
      },
      Record<R>::fields);
}

template <>
struct Decode<bool> {
  static constexpr std::string_view expected = "a boolean";
  static Result<bool, std::string> from(const Value& value) {
    if (!value.is_boolean()) return Err{invalid_type(value, expected)};
    return value.get<bool>();
  }
};

template <>
struct Decode<std::string> {
  static constexpr std::string_view expected = "a string";
  static Result<std::string, std::string> from(const Value& value) {
    if (!value.is_string()) return Err{invalid_type(value, expected)};
    return value.get_ref<const std::string&>();
  }
};

// The name an integer type has in errors: u8 .. u64, i8 .. i64.
template <class T>
std::string integer_name() {
  return (std::is_signed_v<T> ? "i" : "u") + std::to_string(sizeof(T) * 8);
}

template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
struct Decode<T> {
  static Result<T, std::string> from(const Value& value) {
    if (value.is_number_unsigned()) {
      const auto n = value.get<std::uint64_t>();
      if (n <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return static_cast<T>(n);
    } else if (value.is_number_integer()) {
      const auto n = value.get<std::int64_t>();
      if (std::in_range<T>(n)) return static_cast<T>(n);
    } else {
      return Err{invalid_type(value, integer_name<T>())};
    }
    return Err{"invalid value: " + describe_unexpected(value) + ", expected " + integer_name<T>()};
  }
};

template <class T>
struct Decode<std::optional<T>> {
  static Result<std::optional<T>, std::string> from(const Value& value) {
    if (value.is_null()) return std::optional<T>();
    auto inner = decode<T>(value);
    if (!inner) return Err{std::move(inner).error()};
    return std::optional<T>(std::move(*inner));
  }
};

template <class T>
struct Decode<std::vector<T>> {
  static Result<std::vector<T>, std::string> from(const Value& value) {
    if (!value.is_array()) return Err{invalid_type(value, "a sequence")};
    std::vector<T> out;
    out.reserve(value.size());
    for (const Value& element : value) {
      auto item = decode<T>(element);
      if (!item) return Err{std::move(item).error()};
      out.push_back(std::move(*item));
    }
    return out;
  }
};

// An object of values of one type; a key given twice is refused, as in a record.
template <class T>
struct Decode<std::map<std::string, T>> {
  static Result<std::map<std::string, T>, std::string> from(const Value& value) {
    if (!value.is_object()) return Err{invalid_type(value, "a map")};
    std::map<std::string, T> out;
    for (const auto& [key, member_value] : value.items()) {
      auto item = decode<T>(member_value);
      if (!item) return Err{std::move(item).error()};
      if (!out.emplace(key, std::move(*item)).second) return Err{"duplicate key `" + key + "`"};
    }
    return out;
  }
};

template <DecodableRecord R>
struct Decode<R> {
  static Result<R, std::string> from(const Value& value) {
    if (!value.is_object()) return Err{invalid_type(value, Record<R>::name)};
    constexpr std::size_t count = std::tuple_size_v<std::remove_cvref_t<decltype(Record<R>::fields)>>;
    R out{};
    bool seen[count + 1] = {};
    std::string error;
    // Members in document order, so the first offending member is the one reported.
    for (const auto& item : value.items()) {
      // Named references, not a structured binding: clang before 16 cannot capture those in the lambda.
      const std::string& name = item.key();
      const Value& member_value = item.value();
      for_each_field<R>([&](std::size_t index, std::string_view key, auto member) {
        if (!error.empty() || key != name) return;
        if (seen[index]) {
          error = "duplicate field `" + std::string(key) + "`";
          return;
        }
        seen[index] = true;
        auto decoded = decode<std::remove_cvref_t<decltype(out.*member)>>(member_value);
        if (decoded) out.*member = std::move(*decoded);
        else error = std::move(decoded).error();
      });
      if (!error.empty()) return Err{std::move(error)};
    }
    for_each_field<R>([&](std::size_t index, std::string_view key, auto member) {
      if (error.empty() && !seen[index] && !is_optional<std::remove_cvref_t<decltype(out.*member)>>) {
        error = "missing field `" + std::string(key) + "`";
      }
    });
    if (!error.empty()) return Err{std::move(error)};
    return out;
  }
};

}  // namespace scrivlane::json
