#include "app/import/decode_html.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "app/import/encoding_labels.h"
#include "app/import/text_decode.h"
#include "base/ascii.h"
#include "base/utf8.h"

namespace scrivlane::imports {
namespace {

constexpr std::string_view kCharset = "charset=";
constexpr std::size_t kFirstBytes = 2048;
// How far into the file a <meta> of the head is looked for.
constexpr std::size_t kHeadLimit = std::size_t{1} << 20;

// The value of the declaration whose "charset=" ends at `start` of the lower-cased `text`, read no
// further than `end`. It stops at a space, a quote, "/" or ">", so a quoted value is empty; read as
// browsers read a <meta>, a value in quotes is taken from inside them, and ";" ends it too.
std::string_view charset_value(std::string_view text, std::size_t start, std::size_t end, bool as_browsers) {
  if (as_browsers && start < end && (text[start] == '"' || text[start] == '\'')) ++start;
  const std::size_t stop = std::min(text.find_first_of(as_browsers ? " \"';/>" : " \"'/>", start), end);
  return text.substr(start, stop - start);
}

// The one charset scan. The first "charset=" within the first 2,048 bytes, wherever it stands,
// settles it: its value names the encoding, or none when it is empty (quoted) or unknown. Without
// one there, a <meta> further in the head, after a long preamble (comments, scripts, styles), is
// followed as browsers follow it when the parser meets it; such pages quote the value, so quotes
// are read there. That part of the scan ends at the body, or after 1 MiB.
std::optional<EncodingLabel> declared_charset(std::string_view bytes) {
  const std::string first = ascii_lower(lossy_utf8(bytes.substr(0, kFirstBytes)));
  if (const std::size_t at = first.find(kCharset); at != std::string::npos) {
    return encoding_for_label(charset_value(first, at + kCharset.size(), first.size(), false));
  }
  if (bytes.size() <= kFirstBytes) return std::nullopt;
  const std::string head = ascii_lower(lossy_utf8(bytes.substr(0, kHeadLimit)));
  const std::size_t body = std::min(head.find("<body"), head.find("</head"));
  for (std::size_t at = head.find("<meta"); at < body; at = head.find("<meta", at + 5)) {
    const std::size_t end = std::min(head.find('>', at), head.size());
    // Looked for inside the tag only: a search to the end of the head for every tag is quadratic.
    const std::size_t declared = std::string_view(head).substr(at, end - at).find(kCharset);
    if (declared == std::string_view::npos) continue;
    if (const auto label = encoding_for_label(charset_value(head, at + declared + kCharset.size(), end, true))) return label;
  }
  return std::nullopt;
}

// ISO-8859-16, which ICU does not carry: Latin-1 but for these code points.
std::string decode_iso_8859_16(std::string_view bytes) {
  static constexpr std::pair<unsigned char, char32_t> kDifferences[] = {
      {0xA1, 0x0104}, {0xA2, 0x0105}, {0xA3, 0x0141}, {0xA4, 0x20AC}, {0xA5, 0x201E}, {0xA6, 0x0160}, {0xA8, 0x0161},
      {0xAA, 0x0218}, {0xAC, 0x0179}, {0xAE, 0x017A}, {0xAF, 0x017B}, {0xB2, 0x010C}, {0xB3, 0x0142}, {0xB4, 0x017D},
      {0xB5, 0x201D}, {0xB8, 0x017E}, {0xB9, 0x010D}, {0xBA, 0x0219}, {0xBC, 0x0152}, {0xBD, 0x0153}, {0xBE, 0x0178},
      {0xBF, 0x017C}, {0xC3, 0x0102}, {0xC5, 0x0106}, {0xD0, 0x0110}, {0xD1, 0x0143}, {0xD5, 0x0150}, {0xD7, 0x015A},
      {0xD8, 0x0170}, {0xDD, 0x0118}, {0xDE, 0x021A}, {0xE3, 0x0103}, {0xE5, 0x0107}, {0xF0, 0x0111}, {0xF1, 0x0144},
      {0xF5, 0x0151}, {0xF7, 0x015B}, {0xF8, 0x0171}, {0xFD, 0x0119}, {0xFE, 0x021B}};
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    char32_t code = byte;
    for (const auto& [from, to] : kDifferences) {
      if (from == byte) code = to;
    }
    append_utf8(out, code);
  }
  return out;
}

}  // namespace

std::string decode_in_encoding(std::string_view bytes, std::string_view encoding, std::string_view icu) {
  if (encoding == "replacement") return bytes.empty() ? std::string() : std::string("\xEF\xBF\xBD");
  if (encoding == "x-user-defined") {
    std::string out;
    for (const char c : bytes) {
      const auto byte = static_cast<unsigned char>(c);
      append_utf8(out, byte < 0x80 ? byte : 0xF780 + byte - 0x80);
    }
    return out;
  }
  if (encoding == "ISO-8859-16") return decode_iso_8859_16(bytes);
  if (icu.empty()) return lossy_utf8(bytes);
  return decode_with_icu(bytes, std::string(icu).c_str()).text;
}

std::string decode_html_bytes(std::string_view bytes) {
  std::string text;
  if (decode_by_bom(bytes, text)) return text;
  if (is_valid_utf8(bytes)) return std::string(bytes);
  if (const auto label = declared_charset(bytes)) return decode_in_encoding(bytes, label->encoding, label->icu);
  Decoded gbk = decode_with_icu(bytes, "GB18030");
  if (!gbk.malformed) return std::move(gbk.text);
  return lossy_utf8(bytes);
}

}  // namespace scrivlane::imports
