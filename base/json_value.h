#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace scrivlane::json {

// A parsed JSON value. Objects keep every member in document order, a repeated key included,
// so that record decoding can reject duplicates instead of silently keeping one of them.
using Value = nlohmann::ordered_json;

// Arrays and objects may nest this deep and no deeper.
inline constexpr std::size_t kMaxDepth = 128;

// Parses exactly one JSON value; only spaces, tabs, carriage returns and line feeds may surround it.
// A leading byte-order mark is refused, and so is nesting deeper than kMaxDepth ("recursion limit
// exceeded"). Errors read like "trailing characters at line 1 column 9".
Result<Value, std::string> parse(std::string_view text);

// The last member named `key` of an object (the one a plain JSON map would keep), or nullptr.
const Value* find_member(const Value& object, std::string_view key);

// How many members of an object are named `key`: more than one is a repeated key.
std::size_t member_count(const Value& object, std::string_view key);

}  // namespace scrivlane::json
