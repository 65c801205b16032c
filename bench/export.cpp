// doc_export of a 1 MB document through the whole command path: the request's JSON (every block's
// HTML, as the page sends it) decoded, the page or deck assembled, the file written beside its
// siblings and renamed into place, the reply written. The blocks are the engine's own HTML.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include "app/command/dispatcher.h"
#include "app/export/export_commands.h"
#include "base/json_writer.h"
#include "bench/sample_markdown.h"
#include "md/markdown_doc.h"

namespace {

using namespace scrivlane;
namespace fs = std::filesystem;

std::string request_json(const fs::path& out, bool deck) {
  const std::string text = bench::sample_markdown(1'000'000);
  md::MarkdownDoc doc;
  doc.set_text(text);
  std::string json;
  json::Writer w(json);
  w.begin_object().key("path").string("/bench/Sample.md").key("styleId").string(deck ? "" : "github");
  w.key("pageCss").string(std::string(20'000, ' ') + "p{margin:0}").key("styleName").string(deck ? "" : "GitHub");
  w.key("blocks").begin_array();
  for (const md::Block& block : doc.blocks) w.begin_object().key("html").string(block.html).end_object();
  w.end_array().key("dir").string(out.string());
  if (deck) w.key("theme").string("swiss-deck");
  w.end_object();
  return json;
}

void export_1mb(benchmark::State& state) {
  const bool deck = state.range(0) != 0;
  const fs::path out = fs::temp_directory_path() / ("scrivlane-bench-export-" + std::to_string(::getpid()));
  fs::remove_all(out);
  const std::string args = request_json(out, deck);
  CommandTable table;
  exporting::register_export_commands(table);
  const Dispatcher dispatcher{std::move(table), nullptr};
  std::size_t bytes = 0;
  for (auto _ : state) {
    // The export answers from the blocking pool, as the page sees it.
    auto answered = std::make_shared<std::promise<CommandReply>>();
    auto answer = answered->get_future();
    dispatcher.invoke("doc_export", args, [answered](CommandReply r) { answered->set_value(std::move(r)); });
    const CommandReply reply = answer.get();
    if (!reply.ok()) {
      state.SkipWithError(reply.error().c_str());
      break;
    }
    state.PauseTiming();
    for (const auto& entry : fs::directory_iterator(out)) {
      bytes = fs::file_size(entry.path());
      fs::remove(entry.path());
    }
    state.ResumeTiming();
  }
  state.counters["request_bytes"] = static_cast<double>(args.size());
  state.counters["file_bytes"] = static_cast<double>(bytes);
  fs::remove_all(out);
}
BENCHMARK(export_1mb)->ArgName("deck")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
