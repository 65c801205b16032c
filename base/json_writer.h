#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace scrivlane::json {

// Writes compact JSON straight into a string, in one pass, for replies that must be fast to build
// (a document's blocks on every keystroke). Strings are escaped; ill-formed UTF-8 becomes U+FFFD.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  Writer& begin_object();
  Writer& end_object();
  Writer& begin_array();
  Writer& end_array();
  Writer& key(std::string_view name);
  Writer& string(std::string_view text);
  Writer& number(std::uint64_t n);
  Writer& boolean(bool b);
  Writer& null();
  // An already-encoded JSON value.
  Writer& raw(std::string_view json);
  // One value that `write(std::string&)` appends in place, for hot paths that encode it themselves.
  template <class F>
  Writer& in_place(F&& write) {
    separate();
    write(out_);
    need_comma_ = true;
    return *this;
  }

 private:
  void separate();
  std::string& out_;
  bool need_comma_ = false;
};

// Appends `text` as a JSON string literal, quotes included.
void append_quoted(std::string& out, std::string_view text);
// The same without the quotes, for a string written in pieces that each end on a whole character.
void append_escaped(std::string& out, std::string_view text);

}  // namespace scrivlane::json
