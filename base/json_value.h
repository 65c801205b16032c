#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace scrivlane::json {

// A parsed JSON value. Objects keep every member in document order, a repeated key included,
// so that record decoding can reject duplicates instead of silently keeping one of them.
using Value = nlohmann::ordered_json;

// Parses exactly one JSON value; only spaces, tabs, carriage returns and line feeds may surround it.
// A leading byte-order mark is refused. Errors read like "trailing characters at line 1 column 9".
Result<Value, std::string> parse(std::string_view text);

// The last member named `key` of an object (the one a plain JSON map would keep), or nullptr.
const Value* find_member(const Value& object, std::string_view key);

}  // namespace scrivlane::json
