#include "base/json_value.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace scrivlane::json {
namespace {

// Builds a Value like nlohmann's own DOM parser, except that repeated object keys are all kept.
class DomBuilder : public nlohmann::json_sax<Value> {
 public:
  Value root;
  std::string error;
  std::size_t error_position = 0;

  bool null() override { return put(nullptr); }
  bool boolean(bool v) override { return put(v); }
  bool number_integer(number_integer_t v) override { return put(v); }
  bool number_unsigned(number_unsigned_t v) override { return put(v); }
  bool number_float(number_float_t v, const string_t&) override { return put(v); }
  bool string(string_t& v) override { return put(std::move(v)); }
  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override { return open(Value::object()); }
  bool key(string_t& k) override {
    keys_.push_back(std::move(k));
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Value::array()); }
  bool end_array() override { return close(); }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override {
    error = ex.what();
    error_position = position;
    return false;
  }

 private:
  // Places a finished value into its parent and returns where it now lives.
  Value* place(Value value) {
    if (stack_.empty()) {
      root = std::move(value);
      return &root;
    }
    Value& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    // Appending to the member vector directly keeps a repeated key instead of overwriting it.
    auto& members = static_cast<Value::object_t::Container&>(parent.get_ref<Value::object_t&>());
    members.emplace_back(std::move(keys_.back()), std::move(value));
    keys_.pop_back();
    return &members.back().second;
  }
  bool put(Value value) {
    place(std::move(value));
    return true;
  }
  bool open(Value container) {
    stack_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  std::vector<Value*> stack_;
  std::vector<std::string> keys_;
};

std::string position_text(std::string_view text, std::size_t byte) {
  byte = std::min(byte, text.size());
  const std::string_view before = text.substr(0, byte);
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t last_break = before.rfind('\n');
  const std::size_t column = last_break == std::string_view::npos ? byte : byte - last_break - 1;
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// Turns the parser's diagnostic into a short reason in the usual wording.
std::string reason_of(const std::string& diagnostic) {
  // "unexpected end of input" contains "expected end of input", so it is checked first.
  if (diagnostic.find("unexpected end of input") != std::string::npos) return "EOF while parsing a value";
  if (diagnostic.find("expected end of input") != std::string::npos) return "trailing characters";
  const std::size_t dash = diagnostic.find(" - ");
  if (dash == std::string::npos) return "expected value";
  std::string reason = diagnostic.substr(dash + 3);
  reason = reason.substr(0, reason.find(';'));
  if (reason.starts_with("unexpected")) return "expected value";
  return reason;
}

// The offset of the first array or object that opens deeper than kMaxDepth, if any. Brackets inside
// strings do not count; ill-formed text is left to the parser to report.
std::optional<std::size_t> too_deep_at(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) return i;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return std::nullopt;
}

}  // namespace

Result<Value, std::string> parse(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) return Err{std::string("expected value at line 1 column 1")};
  // Checked before parsing: every later walk over a value (writing it, decoding it, freeing it) may
  // recurse once per level, and a deep enough request would overflow the stack.
  if (const auto at = too_deep_at(text)) return Err{"recursion limit exceeded" + position_text(text, *at + 1)};
  DomBuilder builder;
  if (!Value::sax_parse(text.begin(), text.end(), &builder)) {
    return Err{reason_of(builder.error) + position_text(text, builder.error_position)};
  }
  return std::move(builder.root);
}

const Value* find_member(const Value& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const Value* found = nullptr;
  for (const auto& [name, value] : object.items()) {
    if (name == key) found = &value;
  }
  return found;
}

std::size_t member_count(const Value& object, std::string_view key) {
  if (!object.is_object()) return 0;
  std::size_t count = 0;
  for (const auto& [name, value] : object.items()) count += name == key;
  return count;
}

}  // namespace scrivlane::json
