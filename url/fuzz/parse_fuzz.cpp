// The URL parser on the fuzzer's text, alone and against a base (the text before the first line
// break): a URL it answers must read back as itself from its own serialisation.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "url/url.h"

namespace {

void check_reparse(const scrivlane::url::Url& url) {
  const auto again = scrivlane::url::parse(url.href);
  if (!again || again->href != url.href) {
    std::fprintf(stderr, "%s does not read back as itself\n", url.href.c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace scrivlane;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto alone = url::parse(text)) check_reparse(*alone);
  const std::size_t split = text.find('\n');
  if (split == std::string_view::npos) return 0;
  const auto base = url::parse(text.substr(0, split));
  if (!base) return 0;
  if (const auto relative = url::parse(text.substr(split + 1), &*base)) {
    check_reparse(*relative);
    (void)url::origin(*relative);
    (void)url::host(*relative);
  }
  return 0;
}
