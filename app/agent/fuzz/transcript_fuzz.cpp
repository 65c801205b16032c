// One transcript dialect (SCRIVLANE_FUZZ_DIALECT names it) on the fuzzer's bytes, read line by line
// as a transcript is, and the note's title made from what it gathered.
#include <cstdint>
#include <string_view>

#include "app/agent/dialects.h"
#include "app/agent/note_body.h"
#include "base/json_value.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace scrivlane;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  agent::Conversation conversation;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    const auto record = json::parse(rest.substr(0, end));
    if (record && record->is_object()) read_record(agent::Dialect::SCRIVLANE_FUZZ_DIALECT, *record, conversation);
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  agent::finish_reading(conversation);
  (void)agent::title_line(agent::sanitize_title(conversation.title));
  return 0;
}
