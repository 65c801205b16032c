// Highlighting throughput of our TextMate engine against the reference engine (vscode-textmate
// on vscode-oniguruma, run under node in the same process run), warm, per language; and the
// time to the first highlighted block of a cold process for both.
//
//   build/bench/bench_highlight                 both engines, with the ratio
//   build/bench/bench_highlight --ours-only     our engine alone (Google Benchmark flags apply)
//   build/bench/bench_highlight --cold NAME FILE   (internal) one cold block of ours
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "render/code_block_renderer.h"
#include "render/grammar_set.h"
#include "render/tests/read_file.h"
#include "render/tokenizer.h"
#include <unistd.h>

namespace {

using scrivlane::render::testing::read_file;

using namespace scrivlane::render;
using Clock = std::chrono::steady_clock;

// The checkout, named by the build: __FILE__ may be relative to the build folder (a compiler cache
// rewrites it so), which would find nothing when the benchmark starts elsewhere.
const std::filesystem::path source_dir = SCRIVLANE_SOURCE_DIR;
// Each name is used as the grammar token and also as the base name of its conformance sample file.
const std::vector<std::string> languages = {"c", "cpp", "typescript", "python", "json", "markdown"};
// The minimum line count of each generated input; make_input stops after the first whole
// repetition that reaches it.
constexpr std::size_t input_lines = 3000;
// The length of the cold-start block, for both our --cold run and the reference's cold mode.
constexpr std::size_t cold_block_lines = 30;

// A few thousand lines of realistic code: the language's conformance sample, repeated. Without the
// sample (a moved checkout) the benchmark stops and says where it looked.
std::string make_input(const std::string& language) {
  // Read from the source tree named at build time, so the run works from any working directory.
  const std::filesystem::path file = source_dir / "render/tests/conformance/samples" / (language + ".sample");
  const std::string sample = read_file(file);
  // With no newline, the loop below would never advance `lines` and would never end, so the run
  // stops here.
  if (std::count(sample.begin(), sample.end(), '\n') == 0) {
    std::fprintf(stderr, "bench_highlight: no code sample at %s\n", file.c_str());
    std::exit(1);
  }
  std::string input;
  std::size_t lines = 0;
  // Whole samples are appended, so the input ends on a sample boundary; for example, a 700-line
  // sample repeats 5 times, giving 3500 lines.
  while (lines < input_lines) {
    input += sample;
    lines += static_cast<std::size_t>(std::count(sample.begin(), sample.end(), '\n'));
  }
  return input;
}

// Each line keeps its trailing newline; text after the last newline is not returned.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1) {
    lines.push_back(text.substr(from, nl - from + 1));
  }
  return lines;
}

// Returns the input up to and including its 30th newline.
std::string first_block(const std::string& input) {
  std::size_t end = 0;
  for (std::size_t i = 0; i < cold_block_lines; ++i) end = input.find('\n', end) + 1;
  return input.substr(0, end);
}

// Runs a shell command and returns everything it wrote to standard output, or an empty string if
// popen fails; the unique_ptr's deleter calls pclose.
std::string run_command(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return {};
  std::string out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get())) out.append(buffer, n);
  return out;
}

// On unparsable output, prints the command and its output to stderr and returns an empty object,
// so the callers' value(key, 0.0) reads yield 0.
nlohmann::json run_json(const std::string& command) {
  const std::string out = run_command(command);
  try {
    return nlohmann::json::parse(out);
  } catch (const nlohmann::json::exception&) {
    std::fprintf(stderr, "no result from: %s\n%s\n", command.c_str(), out.c_str());
    return nlohmann::json::object();
  }
}

// Leases the root grammar on each call and feeds every line in order to one BlockTokenizer,
// reusing one token vector across lines.
void tokenize_all(const GrammarEntry& entry, const std::vector<std::string>& lines) {
  const GrammarLease grammar = lease_root_grammar(syntax_set(), entry);
  BlockTokenizer tokenizer(*grammar);
  std::vector<LineToken> tokens;
  for (const std::string& line : lines) {
    // A failed line aborts the process, so no figure is reported for a partial tokenization.
    if (!tokenize_line(tokenizer, line, tokens)) std::abort();
    benchmark::DoNotOptimize(tokens.data());
  }
}

struct Input {
  std::string name;
  std::filesystem::path file;
  std::vector<std::string> lines;
};

// Filled by BM_Tokenize, keyed by language, and read by main for the comparison table after every
// benchmark has run.
std::map<std::string, double> ours_lines_per_second;

// Sums its own steady_clock time per pass; rate = lines × iterations ÷ seconds, so 3000 lines × 20
// passes in 0.5 s gives 120000 lines/s.
void BM_Tokenize(benchmark::State& state, const Input* input) {
  const GrammarEntry* entry = find_grammar_by_token(syntax_set(), input->name);
  tokenize_all(*entry, input->lines);  // warm up: compile every scanner once
  double seconds = 0;
  for (auto _ : state) {
    const auto begin = Clock::now();
    tokenize_all(*entry, input->lines);
    seconds += std::chrono::duration<double>(Clock::now() - begin).count();
  }
  const double rate = static_cast<double>(input->lines.size() * state.iterations()) / seconds;
  ours_lines_per_second[input->name] = rate;
  state.counters["lines/s"] = rate;
}

// The lines still carry their newlines, so joining them rebuilds the input; the counter reports
// lines per second of iteration time.
void BM_HighlightBlock(benchmark::State& state, const Input* input) {
  std::string code;
  for (const std::string& line : input->lines) code += line;
  const CodeBlockRenderer renderer;
  // One untimed call first, so the first timed iteration carries no one-time setup.
  benchmark::DoNotOptimize(renderer.highlight_block(input->name, code));
  for (auto _ : state) benchmark::DoNotOptimize(renderer.highlight_block(input->name, code));
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(input->lines.size()), benchmark::Counter::kIsIterationInvariantRate);
}

// Runs in a child process started by main: it times loading the sets and highlighting the first
// block, then prints both times as one JSON line for run_json to parse.
int cold_block(const std::string& name, const std::string& file) {
  const std::string block = first_block(read_file(file));
  const auto begin = Clock::now();
  const CodeBlockRenderer renderer;  // loads the grammar and theme sets
  const auto loaded = Clock::now();
  benchmark::DoNotOptimize(renderer.highlight_block(name, block));
  const auto ms = [](auto duration) { return std::chrono::duration<double, std::milli>(duration).count(); };
  std::printf("{\"ms\": %.3f, \"load_ms\": %.3f}\n", ms(Clock::now() - begin), ms(loaded - begin));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The --cold form needs exactly four arguments; any other form runs the benchmarks.
  if (argc == 4 && std::string(argv[1]) == "--cold") return cold_block(argv[2], argv[3]);
  // --ours-only is recognised only as the last argument; it is dropped from argc so
  // benchmark::Initialize does not see it.
  const bool ours_only = argc > 1 && std::string(argv[argc - 1]) == "--ours-only";
  if (ours_only) --argc;

  // Holds the generated inputs that both engines read; the folder is removed when main returns.
  struct ScratchDir {
    std::filesystem::path path = std::filesystem::temp_directory_path() / ("scrivlane-bench-highlight-" + std::to_string(getpid()));
    ScratchDir() { std::filesystem::create_directories(path); }
    ~ScratchDir() { std::filesystem::remove_all(path); }
  } dir;
  std::vector<Input> inputs;
  std::string reference_args;
  for (const std::string& name : languages) {
    // The registered benchmarks keep &input, so all elements are added before any registration; a
    // later emplace_back could otherwise move them.
    Input& input = inputs.emplace_back(Input{name, dir.path / (name + ".txt"), {}});
    const std::string text = make_input(name);
    std::ofstream(input.file, std::ios::binary) << text;
    input.lines = split_lines(text);
    // Builds the " name=path" pairs that the reference script takes in warm mode.
    reference_args += " " + name + "=" + input.file.string();
  }
  for (const Input& input : inputs) {
    benchmark::RegisterBenchmark(("tokenize/" + input.name).c_str(), BM_Tokenize, &input)->Unit(benchmark::kMillisecond);
  }
  for (const Input& input : inputs) {
    benchmark::RegisterBenchmark(("highlight_block/" + input.name).c_str(), BM_HighlightBlock, &input)->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // An ours-only run stops before node is started.
  if (ours_only) return 0;

  const std::string node = "node " + (source_dir / "bench/highlight-reference.mjs").string();
  const nlohmann::json reference = run_json(node + " warm" + reference_args);
  std::printf("\nwarm tokenizing, lines/s (%zu-line inputs)\n%-12s %14s %14s %8s\n", input_lines, "language", "ours",
              "reference", "ratio");
  for (const Input& input : inputs) {
    const double ours = ours_lines_per_second[input.name];
    // A language missing from the reference's output reads as 0, and its ratio prints as 0.
    const double theirs = reference.value(input.name, 0.0);
    std::printf("%-12s %14.0f %14.0f %7.2fx\n", input.name.c_str(), ours, theirs, theirs > 0 ? ours / theirs : 0.0);
  }
  std::printf("\nfirst block (%zu lines) of a cold process, ms\n%-12s %14s %14s %14s\n", cold_block_lines, "language",
              "ours", "(set loading)", "reference");
  // This executable's own path, so each cold measurement starts a new process of the same binary
  // in --cold mode.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  for (const Input& input : inputs) {
    // The reference reads the same first lines, so both cold starts do the same work.
    const std::filesystem::path block_file = dir.path / (input.name + ".block.txt");
    std::ofstream(block_file, std::ios::binary) << first_block(read_file(input.file));
    // Our child cuts the first block from the full input itself, while the reference gets the
    // block file already cut; both hold the same lines.
    const nlohmann::json ours = run_json(self + " --cold " + input.name + " " + input.file.string());
    const nlohmann::json theirs = run_json(node + " cold " + input.name + " " + block_file.string());
    std::printf("%-12s %14.1f %14.1f %14.1f\n", input.name.c_str(), ours.value("ms", 0.0), ours.value("load_ms", 0.0),
                theirs.value("ms", 0.0));
  }
  return 0;
}
