/*
 * Maps a domain to its ASCII form for URL hosts. When no label is non-ASCII or starts with "xn--",
 * it only lowercases. Otherwise it calls one ICU UTS #46 converter shared by every call. ICU's
 * error bits for empty labels, DNS lengths and hyphen positions are ignored; any other error bit,
 * or a failed ICU call, gives no result.
 */
#include "url/idna.h"

#include <unicode/uidna.h>

#include <cstdint>
#include <limits>
#include <memory>

#include "base/ascii.h"

namespace scrivlane::url {

namespace {

struct IdnaCloser {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// ICU's UTS #46 object is immutable and safe to share between threads.
const UIDNA* uts46() {
  // Opened once on first use; if ICU fails to open it the pointer stays null, and every domain
  // that needs mapping then fails in domain_to_ascii.
  static const std::unique_ptr<UIDNA, IdnaCloser> idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* opened = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                        UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                    &status);
    return std::unique_ptr<UIDNA, IdnaCloser>(U_SUCCESS(status) ? opened : nullptr);
  }();
  return idna.get();
}

// ICU always checks hyphens and DNS lengths; URLs allow both.
constexpr std::uint32_t kIgnoredErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                         UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                         UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// Plain ASCII labels need no mapping beyond lower case; "xn--" labels still need checking.
bool needs_uts46(std::string_view domain) {
  // The <= bound makes the label after the last dot, or the whole domain when it has no dot, get
  // checked too; "a." ends with an empty label.
  for (std::size_t start = 0; start <= domain.size();) {
    std::size_t dot = domain.find('.', start);
    if (dot == std::string_view::npos) dot = domain.size();
    const std::string_view label = domain.substr(start, dot - start);
    if (label.size() >= 4 && ascii_lower(label[0]) == 'x' && ascii_lower(label[1]) == 'n' && label[2] == '-' &&
        label[3] == '-') {
      return true;
    }
    start = dot + 1;
  }
  for (const char c : domain) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  if (!needs_uts46(domain)) {
    std::string lowered(domain);
    for (char& c : lowered) c = ascii_lower(c);
    return lowered;
  }
  const UIDNA* idna = uts46();
  // The size limit keeps size * 4 + 16 within int32_t for ICU's length arguments.
  if (idna == nullptr || domain.size() > std::numeric_limits<int32_t>::max() / 8) return std::nullopt;
  // A first guess at the output size; on overflow ICU returns the length it needs, the buffer is
  // resized to it and the call runs once more.
  std::string out(domain.size() * 4 + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                                  static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(static_cast<std::size_t>(length));
      continue;
    }
    // Errors ICU records in info do not make the call itself fail, so they are tested separately,
    // with the ignored ones masked out.
    if (U_FAILURE(status) || (info.errors & ~kIgnoredErrors) != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return std::nullopt;
}

}  // namespace scrivlane::url
