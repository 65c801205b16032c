/*
 * Converts encoded byte text to UTF-8 through ICU. decode_with_icu installs a callback that swaps
 * each failed sequence for U+FFFD and notes the failure. It converts to UTF-16 in one flushed
 * pass, then to UTF-8. decode_by_bom picks the converter from a leading byte-order mark.
 */
#include "app/import/text_decode.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ustring.h>

#include <memory>
#include <vector>

#include "base/utf8.h"

namespace scrivlane::imports {
namespace {

// ICU's own substitution writes U+001A for some unmappable bytes; every failure becomes U+FFFD here.
void replace_and_note(const void* context, UConverterToUnicodeArgs* args, const char*, int32_t,
                      UConverterCallbackReason reason, UErrorCode* status) {
  // ICU orders unassigned, illegal and irregular before reset, close and clone, so only the first
  // three mean bad input; the others pass without being marked.
  if (reason > UCNV_IRREGULAR) return;
  *const_cast<bool*>(static_cast<const bool*>(context)) = true;
  *status = U_ZERO_ERROR;
  const UChar replacement = 0xFFFD;
  ucnv_cbToUWriteUChars(args, &replacement, 1, 0, status);
}

struct CloseConverter {
  void operator()(UConverter* c) const { ucnv_close(c); }
};

}  // namespace

Decoded decode_with_icu(std::string_view bytes, const char* icu_name) {
  Decoded out;
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<UConverter, CloseConverter> converter(ucnv_open(icu_name, &status));
  // With no ICU converter of that name, the bytes are taken as UTF-8 and replaced lossily. They
  // count as malformed only when they are not valid UTF-8.
  if (U_FAILURE(status)) {
    out.text = lossy_utf8(bytes);
    out.malformed = !is_valid_utf8(bytes);
    return out;
  }
  bool malformed = false;
  ucnv_setToUCallBack(converter.get(), replace_and_note, &malformed, nullptr, nullptr, &status);
  // At most one UTF-16 unit per byte, plus the flush.
  std::vector<UChar> units(bytes.size() + 8);
  UChar* target = units.data();
  const char* source = bytes.data();
  // Passing flush as true ends the input, so a truncated sequence at the end reaches the callback
  // instead of being held back.
  ucnv_toUnicode(converter.get(), &target, units.data() + units.size(), &source, bytes.data() + bytes.size(), nullptr,
                 true, &status);
  const int32_t length = static_cast<int32_t>(target - units.data());
  int32_t needed = 0;
  UErrorCode utf8_status = U_ZERO_ERROR;
  // A first call with no buffer only measures the size. It leaves an overflow status, which is
  // reset before the real conversion.
  u_strToUTF8(nullptr, 0, &needed, units.data(), length, &utf8_status);
  out.text.resize(static_cast<std::size_t>(needed));
  utf8_status = U_ZERO_ERROR;
  u_strToUTF8(out.text.data(), needed, &needed, units.data(), length, &utf8_status);
  out.malformed = malformed || U_FAILURE(status);
  return out;
}

// The malformed flag of the UTF-16 decodes is dropped; only the text comes back.
bool decode_by_bom(std::string_view bytes, std::string& text) {
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    text = lossy_utf8(bytes.substr(3));
    return true;
  }
  if (bytes.starts_with("\xFF\xFE")) {
    text = decode_with_icu(bytes.substr(2), "UTF-16LE").text;
    return true;
  }
  if (bytes.starts_with("\xFE\xFF")) {
    text = decode_with_icu(bytes.substr(2), "UTF-16BE").text;
    return true;
  }
  return false;
}

}  // namespace scrivlane::imports
