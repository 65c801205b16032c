#pragma once

#include <string>
#include <string_view>

namespace scrivlane::imports {

// The text of an HTML file: a byte-order mark wins, then valid UTF-8 as it is, then the declared
// charset (WHATWG labels): the first "charset=" within the first 2,048 bytes settles it, and only
// without one there a <meta> charset further in the head counts (as browsers switch when they meet
// one after a long preamble); then GBK when it decodes without a malformed sequence, else UTF-8
// with U+FFFD.
std::string decode_html_bytes(std::string_view bytes);

// Decodes the whole input in the encoding of a WHATWG label's entry (see encoding_labels.h).
std::string decode_in_encoding(std::string_view bytes, std::string_view encoding, std::string_view icu);

}  // namespace scrivlane::imports
