// One reader of dropped documents (SCRIVLANE_FUZZ_READER names it) on the fuzzer's bytes: any
// input must come back as Markdown or an error text, never as a crash or a memory fault.
#include <cstdint>
#include <string_view>

#include "app/import/csv_text.h"
#include "app/import/compound_file.h"
#include "app/import/decode_html.h"
#include "app/import/epub_notes.h"
#include "app/import/odt_html.h"
#include "app/import/office_readers.h"
#include "app/import/rtf_text.h"

namespace scrivlane::imports {
namespace {

// The compound file has no reader of its own: each stream the readers look for.
[[maybe_unused]] Result<std::string, std::string> read_compound(std::string_view bytes) {
  for (const std::u16string_view name : {u"PowerPoint Document", u"WordDocument", u"Workbook", u"Current User"}) {
    (void)compound_file_stream(bytes, name);
  }
  return std::string();
}
}  // namespace
}  // namespace scrivlane::imports

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace scrivlane::imports;
  (void)SCRIVLANE_FUZZ_READER(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
