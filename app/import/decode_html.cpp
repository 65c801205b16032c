#include "app/import/decode_html.h"

#include <optional>

#include "app/import/encoding_labels.h"
#include "app/import/formats.h"
#include "app/import/text_decode.h"
#include "base/utf8.h"

namespace scrivlane::imports {
namespace {

constexpr std::size_t kHeadBytes = 2048;

std::optional<EncodingLabel> declared_charset(std::string_view bytes) {
  const std::string head = ascii_lower(lossy_utf8(bytes.substr(0, kHeadBytes)));
  const std::size_t at = head.find("charset=");
  if (at == std::string::npos) return std::nullopt;
  const std::size_t start = at + 8;
  const std::size_t end = head.find_first_of(" \"'/>", start);
  const std::string label = head.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (label.empty()) return std::nullopt;
  return encoding_for_label(label);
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
