// Request lines as the page and scrivlane-cmd send them, {"cmd": name, "args": {...}}, through the
// dispatcher to commands whose arguments have the kinds real commands take: every line is answered
// once, with a result or an error text.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/command/dispatcher.h"

namespace scrivlane {
namespace {

// Nested record argument, so decoding has to recurse into an array of objects.
struct Span {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::string text;
};
// Between them, its fields cover the kinds real commands take: string, array of records, optional
// integer, bool, map and optional array.
struct Batch {
  std::string path;
  std::vector<Span> edits;
  std::optional<std::uint32_t> version;
  bool enabled = false;
  std::map<std::string, std::string> labels;
  std::optional<std::vector<std::string>> tags;
};

}  // namespace

template <>
struct json::Record<Span> {
  static constexpr std::string_view name = "struct Span";
  static constexpr auto fields =
      std::tuple{json::field("start", &Span::start), json::field("end", &Span::end), json::field("text", &Span::text)};
};
template <>
struct json::Record<Batch> {
  static constexpr std::string_view name = "struct Batch";
  static constexpr auto fields = std::tuple{json::field("path", &Batch::path), json::field("edits", &Batch::edits),
                                            json::field("version", &Batch::version), json::field("enabled", &Batch::enabled),
                                            json::field("labels", &Batch::labels), json::field("tags", &Batch::tags)};
};

namespace {

// Every command is Inline, so its reply is given before invoke_handler returns. Counting answers
// right after the call is only valid because of this.
Dispatcher make_dispatcher() {
  Dispatcher dispatcher;
  dispatcher.table.add<Batch>("batch", RunOn::Inline, [](const CommandContext&, Batch batch) -> CommandReply {
    return json_reply({{"path", batch.path}, {"edits", batch.edits.size()}, {"labels", batch.labels}});
  });
  dispatcher.table.add<PathArgs>("path", RunOn::Inline,
                                 [](const CommandContext&, PathArgs args) -> CommandReply { return json_reply(args.path); });
  dispatcher.table.add<NoArgs>("none", RunOn::Inline, [](const CommandContext&, NoArgs) -> CommandReply { return null_reply(); });
  return dispatcher;
}

}  // namespace
}  // namespace scrivlane

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace scrivlane;
  // Built once and shared by every input.
  static const Dispatcher dispatcher = make_dispatcher();
  const auto request = json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  // Input that is not JSON never reaches the dispatcher.
  if (!request) return 0;
  const json::Value* cmd = json::find_member(*request, "cmd");
  // Requests without a string "cmd" are dropped, just as a name that is not served answers
  // nothing.
  if (cmd == nullptr || !cmd->is_string()) return 0;
  const json::Value* args = json::find_member(*request, "args");
  int answers = 0;
  // A request without "args" is decoded as an empty object. Missing keys then show up as field
  // errors instead of a not-an-object error.
  const bool served = dispatcher.invoke_handler(cmd->get_ref<const std::string&>(), args ? *args : json::Value::object(),
                                                [&](CommandReply) { ++answers; });
  // For a served name, any count of answers other than one aborts, which the fuzzer reports as a
  // crash.
  if (served && answers != 1) std::abort();
  return 0;
}
