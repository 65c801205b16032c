#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <tuple>
#include <type_traits>

#include "base/json_decode.h"
#include "base/result.h"

namespace scrivlane::vault {

// Why a settings file gave no text: it is missing (`missing`), or `detail` says what went wrong.
struct SettingsFileError {
  bool missing = false;
  std::string detail;
};

// The whole file, which must be UTF-8.
Result<std::string, SettingsFileError> read_settings_text(const std::filesystem::path& path);

// Creates the file's folder with its missing parents and replaces the file atomically.
// `owner_only` makes the file mode 0600 whatever the umask, for files holding secrets.
std::error_code write_settings_text(const std::filesystem::path& path, std::string_view text, bool owner_only = false);

// A record from an object, as json::decode reads it, or from an array of its field values in
// declaration order ([1, "/w"] for {"version": 1, "path": "/w"}).
template <json::DecodableRecord R>
Result<R, std::string> decode_object_or_sequence(const json::Value& value) {
  if (!value.is_array()) return json::decode<R>(value);
  constexpr std::size_t count = std::tuple_size_v<std::remove_cvref_t<decltype(json::Record<R>::fields)>>;
  if (value.size() != count) {
    return Err{"invalid length " + std::to_string(value.size()) + ", expected " + std::string(json::Record<R>::name) +
               " with " + std::to_string(count) + " elements"};
  }
  R out{};
  std::string error;
  json::for_each_field<R>([&](std::size_t index, std::string_view, auto member) {
    if (!error.empty()) return;
    auto decoded = json::decode<std::remove_cvref_t<decltype(out.*member)>>(value[index]);
    if (decoded) out.*member = std::move(*decoded);
    else error = std::move(decoded).error();
  });
  if (!error.empty()) return Err{std::move(error)};
  return out;
}

}  // namespace scrivlane::vault
