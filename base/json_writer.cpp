#include "base/json_writer.h"

#include <charconv>
#include <cstdint>
#include <cstring>

#include "base/byte_masks.h"
#include "base/utf8.h"

namespace scrivlane::json {

void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  append_escaped(out, text);
  out += '"';
}

void append_escaped(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  // Written through a buffer of its own and appended a buffer at a time: a document has a byte to
  // escape every few dozen (each line break), and one append per run and per escape cost more than
  // the escaping.
  constexpr std::size_t kBuffer = 16 << 10;
  constexpr std::size_t kLongest = 6;  // "\u00XX"
  char buffer[kBuffer];
  std::size_t used = 0;
  const auto room = [&](std::size_t bytes) {
    if (kBuffer - used < bytes) {
      out.append(buffer, used);
      used = 0;
    }
  };
  const auto put = [&](const char* bytes, std::size_t count) {
    std::memcpy(buffer + used, bytes, count);
    used += count;
  };
  const char* const data = text.data();
  std::size_t pos = 0;
  std::size_t consumed = 0;
  while (pos < text.size()) {
    // Printable ASCII other than the quote and the backslash goes out as it is: documents are mostly
    // such runs, passed over sixteen bytes at a time. All sixteen are copied; the ones before the
    // first byte that matters are kept.
    if (text.size() - pos >= byte_masks::kWidth) {
      room(byte_masks::kWidth + kLongest);
      std::memcpy(buffer + used, data + pos, byte_masks::kWidth);
      const std::uint32_t special = byte_masks::json_special(data + pos);
      const std::size_t plain = special == 0 ? byte_masks::kWidth : static_cast<std::size_t>(byte_masks::first(special));
      used += plain;
      pos += plain;
      if (special == 0) continue;
    }
    room(kLongest);
    const unsigned char c = static_cast<unsigned char>(data[pos]);
    if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
      buffer[used++] = static_cast<char>(c);
      ++pos;
      continue;
    }
    if (c >= 0x80) {
      if (utf8_sequence(text, pos, consumed) != 0) put(data + pos, consumed);
      else put("\xEF\xBF\xBD", 3);
      pos += consumed;
      continue;
    }
    switch (c) {
      case '"': put("\\\"", 2); break;
      case '\\': put("\\\\", 2); break;
      case '\n': put("\\n", 2); break;
      case '\r': put("\\r", 2); break;
      case '\t': put("\\t", 2); break;
      case '\b': put("\\b", 2); break;
      case '\f': put("\\f", 2); break;
      default: {
        const char escape[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xf]};
        put(escape, sizeof escape);
      }
    }
    ++pos;
  }
  out.append(buffer, used);
}

void Writer::separate() {
  if (need_comma_) out_ += ',';
}

Writer& Writer::begin_object() {
  separate();
  out_ += '{';
  need_comma_ = false;
  return *this;
}

Writer& Writer::end_object() {
  out_ += '}';
  need_comma_ = true;
  return *this;
}

Writer& Writer::begin_array() {
  separate();
  out_ += '[';
  need_comma_ = false;
  return *this;
}

Writer& Writer::end_array() {
  out_ += ']';
  need_comma_ = true;
  return *this;
}

Writer& Writer::key(std::string_view name) {
  separate();
  append_quoted(out_, name);
  out_ += ':';
  need_comma_ = false;
  return *this;
}

Writer& Writer::string(std::string_view text) {
  separate();
  append_quoted(out_, text);
  need_comma_ = true;
  return *this;
}

Writer& Writer::number(std::uint64_t n) {
  separate();
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, n);
  out_.append(buffer, result.ptr);
  need_comma_ = true;
  return *this;
}

Writer& Writer::boolean(bool b) {
  return raw(b ? "true" : "false");
}

Writer& Writer::null() {
  return raw("null");
}

Writer& Writer::raw(std::string_view json) {
  separate();
  out_ += json;
  need_comma_ = true;
  return *this;
}

}  // namespace scrivlane::json
