// Costs of the rope on a 10 MB document: building it, the heap it holds, keystrokes, large
// deletions, lookups and copying the whole text out.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>
#include <string>

#include "core/doc.h"

namespace scrivlane {
namespace {

constexpr std::size_t kDocumentBytes = 10 * 1024 * 1024;

// Mostly ASCII prose with some CJK, emoji and CRLF line ends.
const std::string& document() {
  static const std::string text = [] {
    const std::string line = "Lorem ipsum dolor sit amet, 中文段落 with 😀 and more words to fill a line.\r\n";
    std::string out;
    while (out.size() + line.size() <= kDocumentBytes) out += line;
    return out;
  }();
  return text;
}

std::size_t heap_in_use() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

void BM_BuildFromText(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) benchmark::DoNotOptimize(Rope(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Heap held by a freshly built rope and by one after many scattered keystrokes, per text byte.
void BM_HeapPerTextByte(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    const std::size_t before = heap_in_use();
    auto rope = std::make_unique<Rope>(text);
    state.counters["built"] = static_cast<double>(heap_in_use() - before) / static_cast<double>(text.size());
    for (std::size_t i = 0; i < 100'000; ++i) rope->insert(i * 7919 % rope->len_chars(), "x");
    state.counters["edited"] = static_cast<double>(heap_in_use() - before) / static_cast<double>(rope->len_bytes());
  }
}

void BM_KeystrokeBatch(benchmark::State& state) {
  Doc doc(document());
  std::uint64_t at = doc.rope().len_utf16() / 2;
  for (auto _ : state) {
    const Edit typed[] = {{.start = at, .end = at, .insert = "k"}};
    benchmark::DoNotOptimize(doc.apply_edits(typed));
    ++at;
  }
}

void BM_DeleteMegabyte(benchmark::State& state) {
  const Rope full(document());
  for (auto _ : state) {
    state.PauseTiming();
    Rope rope = full;
    state.ResumeTiming();
    rope.remove(1'000'000, 2'000'000);
    benchmark::DoNotOptimize(rope.len_bytes());
  }
}

void BM_Utf16ToByte(benchmark::State& state) {
  const Rope rope(document());
  std::size_t at = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(rope.char_to_byte(rope.utf16_to_char(at)));
    at = (at + 104'729) % rope.len_utf16();
  }
}

void BM_WholeText(benchmark::State& state) {
  const Doc doc(document());
  for (auto _ : state) benchmark::DoNotOptimize(doc.text());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document().size()));
}

BENCHMARK(BM_BuildFromText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeapPerTextByte)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_KeystrokeBatch);
BENCHMARK(BM_DeleteMegabyte)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Utf16ToByte);
BENCHMARK(BM_WholeText)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace scrivlane

BENCHMARK_MAIN();
