// Cost of one keystroke in a middle paragraph (apply_edits + update) against a full parse of
// the same document: a generated note at 10 KB to 10 MB, and real documents with link definitions
// (bench/real_markdown.h) at 1 MB and 50 MB. Prints the ratio per case and the memory a document holds.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <map>

#include "bench/real_markdown.h"
#include "bench/sample_markdown.h"
#include "core/doc.h"
#include "md/markdown_doc.h"

namespace {

using scrivlane::Doc;
using scrivlane::Edit;
using scrivlane::md::MarkdownDoc;

// Arguments for BM_Keystroke and BM_FullParse; print_ratios walks the same array, so a size added
// here also gets a ratio line.
constexpr std::int64_t kSizes[] = {10'000, 100'000, 1'000'000, 10'000'000};
// Sizes for the real-document cases; main also measures memory for the larger one.
constexpr std::int64_t kRealSizes[] = {1'000'000, 50'000'000};

// Both generators append whole pieces until they reach `size`, so the text can run past it by up
// to one piece.
std::string document(bool real, std::size_t size) {
  return real ? scrivlane::bench::real_markdown(size) : scrivlane::bench::sample_markdown(size);
}

// A UTF-16 offset inside the paragraph nearest the middle of the document.
std::uint64_t middle_paragraph_offset(const Doc& doc, const MarkdownDoc& md) {
  // The search starts at the middle block and only moves forward, so a paragraph before the middle
  // is never chosen.
  const std::size_t middle = md.blocks.size() / 2;
  for (std::size_t i = middle; i < md.blocks.size(); ++i) {
    // A block counts as a paragraph by its rendered HTML.
    if (md.blocks[i].html.starts_with("<p>")) {
      // A Doc built from the rope prefix ending 10 units past the block start gives that point's
      // length in UTF-16 units, which is the offset Edit takes.
      return Doc(doc.rope().slice(0, md.blocks[i].start + 10)).rope().len_utf16();
    }
  }
  // Used when no paragraph follows the middle block: half the document's UTF-16 length.
  return doc.rope().len_utf16() / 2;
}

void keystroke(benchmark::State& state, bool real) {
  const std::string text = document(real, static_cast<std::size_t>(state.range(0)));
  Doc doc(text);
  MarkdownDoc md;
  md.set_text(text);
  const std::uint64_t at = middle_paragraph_offset(doc, md);
  bool typed = false;
  for (auto _ : state) {
    // Iterations alternate inserting "x" at `at` and deleting [at, at+1), so the text returns to
    // its original form every two iterations and does not grow with the iteration count.
    const Edit edit = typed ? Edit{at, at + 1, ""} : Edit{at, at, "x"};
    auto applied = doc.apply_edits(std::span(&edit, 1));
    // value() assumes the edit applied; `at` lies inside the text by construction.
    auto result = md.update(doc.rope(), applied.value());
    benchmark::DoNotOptimize(result);
    typed = !typed;
  }
}

// A fresh MarkdownDoc each iteration, so every parse starts from an empty model.
void full_parse(benchmark::State& state, bool real) {
  const std::string text = document(real, static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    MarkdownDoc md;
    benchmark::DoNotOptimize(md.set_text(text));
  }
}

void BM_Keystroke(benchmark::State& state) { keystroke(state, false); }
void BM_FullParse(benchmark::State& state) { full_parse(state, false); }
void BM_KeystrokeRealWithDefinitions(benchmark::State& state) { keystroke(state, true); }
void BM_FullParseRealWithDefinitions(benchmark::State& state) { full_parse(state, true); }

BENCHMARK(BM_Keystroke)->Arg(kSizes[0])->Arg(kSizes[1])->Arg(kSizes[2])->Arg(kSizes[3])->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullParse)->Arg(kSizes[0])->Arg(kSizes[1])->Arg(kSizes[2])->Arg(kSizes[3])->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeystrokeRealWithDefinitions)->Arg(kRealSizes[0])->Arg(kRealSizes[1])->Unit(benchmark::kMicrosecond);
// The fixed iteration count adds "/iterations:2" to this run's name, and print_ratio looks for
// that suffix.
BENCHMARK(BM_FullParseRealWithDefinitions)->Arg(kRealSizes[0])->Arg(kRealSizes[1])->Iterations(2)->Unit(benchmark::kMicrosecond);

// Collects each run's time per iteration so the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Records each run's adjusted real time under its name, then passes the runs on so the console
  // table still prints.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void print_ratios() const {
    std::printf("\nsize         keystroke/full-parse\n");
    for (std::int64_t size : kSizes) print_ratio("", size);
    for (std::int64_t size : kRealSizes) print_ratio("RealWithDefinitions", size);
  }

 private:
  void print_ratio(const std::string& kind, std::int64_t size) const {
    // Rebuilds the run names Google Benchmark gives, e.g. "BM_Keystroke/10000".
    const auto key = times_.find("BM_Keystroke" + kind + "/" + std::to_string(size));
    auto full = times_.find("BM_FullParse" + kind + "/" + std::to_string(size));
    if (full == times_.end()) full = times_.find("BM_FullParse" + kind + "/" + std::to_string(size) + "/iterations:2");
    // A case left out by a filter has no time, so it prints no line.
    if (key == times_.end() || full == times_.end()) return;
    // Printed as "1/N" with N = full-parse time ÷ keystroke time; a 5000 µs parse against a 10 µs
    // keystroke prints "1/500".
    std::printf("%-12lld 1/%.0f %s\n", static_cast<long long>(size), full->second / key->second, kind.c_str());
  }

  std::map<std::string, double> times_;
};

// The difference in mallinfo2's uordblks before and after building both models, divided by the
// text size. The text is allocated before `before`, so its own bytes are not counted.
void print_memory_held(const std::string& text) {
  const std::size_t before = mallinfo2().uordblks;
  {
    auto doc = std::make_unique<Doc>(text);
    auto md = std::make_unique<MarkdownDoc>();
    md->set_text(text);
    // Read while doc and md are still alive; both are freed when the scope ends.
    const std::size_t held = mallinfo2().uordblks - before;
    std::printf("memory held for a %zu-byte document (rope + block model): %.2fx its size\n", text.size(),
                static_cast<double>(held) / static_cast<double>(text.size()));
  }
}

}  // namespace

// The custom reporter keeps the run times, so the ratios can be printed after the table, followed
// by the memory figures.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  print_memory_held(scrivlane::bench::sample_markdown(10'000'000));
  print_memory_held(scrivlane::bench::real_markdown(static_cast<std::size_t>(kRealSizes[1])));
  benchmark::Shutdown();
  return 0;
}
