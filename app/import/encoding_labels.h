#pragma once

#include <optional>
#include <string_view>

namespace scrivlane::imports {

// One label of the WHATWG Encoding Standard: the encoding it names and the ICU converter that
// decodes it. `icu` is empty for the encodings decoded without ICU: UTF-8, replacement,
// x-user-defined and ISO-8859-16 (which ICU does not carry). GBK decodes as gb18030 and Big5 as Big5-HKSCS, as the standard says.
struct EncodingLabel {
  std::string_view label;
  std::string_view encoding;
  std::string_view icu;
};

// The standard's lookup: surrounding ASCII white space ignored, ASCII letters compared without case.
std::optional<EncodingLabel> encoding_for_label(std::string_view label);

}  // namespace scrivlane::imports
