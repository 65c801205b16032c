// One 50 MB transcript turned into a note, for each record dialect, the way the capture thread
// converts it: streamed line by line. Counters: throughput, the peak of heap bytes in use during one
// conversion, the largest record and the note's size. The peak is the read buffer, the note being
// built (which must be held to be written, up to twice over while its string grows) and a few times
// the largest record (the line, its parsed value); never the file.
//
// Shapes follow real sessions: most bytes are tool outputs, file contents passed to tools,
// thinking and pasted images; the text worth a note is a small part.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "app/agent/sources.h"
#include "app/agent/transcript_to_note.h"
#include "bench/heap_counter.h"
#include "bench/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using scrivlane::agent::SourceDef;

// Target size of each transcript, 50 × 2^20 bytes; write_sample stops after the first whole round
// that reaches it, so the file ends a little past it.
constexpr std::size_t kTranscriptBytes = 50u << 20;

// Builds exactly `bytes` of code-like text from numbered lines starting at `seed`, then truncates,
// so the last line is usually cut; the seed makes rounds differ.
std::string filler(std::size_t bytes, std::size_t seed) {
  std::string out;
  out.reserve(bytes + 64);
  for (std::size_t i = seed; out.size() < bytes; ++i) {
    out += "line " + std::to_string(i) + ": let total = items.iter().map(|x| x.amount).sum::<i64>();\n";
  }
  out.resize(bytes);
  return out;
}

// A content part: an object with the given "type" plus each field, a later duplicate key
// overwriting an earlier one.
json part(std::string_view type, std::initializer_list<std::pair<const char*, json>> fields) {
  json p = {{"type", type}};
  for (const auto& [key, value] : fields) p[key] = value;
  return p;
}

// The shared record shape {"type", "message": {"role", "content"}}, where content may be a plain
// string or an array of parts.
json message(std::string_view type, std::string_view role, json content) {
  json m = json::object();
  m["role"] = role;
  m["content"] = std::move(content);
  return {{"type", type}, {"message", std::move(m)}};
}

// dump() without indent escapes newlines inside strings, so each record stays on one line of JSON
// Lines.
void add_line(std::string& out, const json& record) {
  (out += record.dump()) += '\n';
}

// One round of a Claude Code session (also Qoder's shape).
void claude_round(std::string& out, std::size_t i) {
  const std::string n = std::to_string(i);
  add_line(out, message("user", "user", "Please look at module " + n + " and fix the failing case."));
  add_line(out, message("assistant", "assistant",
                        json::array({part("thinking", {{"thinking", filler(3000, i)}, {"signature", "EqQB"}})})));
  add_line(out, message("assistant", "assistant",
                        json::array({part("text", {{"text", "Reading module " + n + " first."}}),
                                     part("tool_use", {{"name", "Read"}, {"input", {{"file_path", "/src/m" + n + ".rs"}}}})})));
  json result = message("user", "user", json::array({part("tool_result", {{"content", filler(60'000, i)}})}));
  result["toolUseResult"] = {{"stdout", filler(20'000, i)}};
  add_line(out, result);
  add_line(out, message("assistant", "assistant",
                        json::array({part("tool_use", {{"name", "Write"},
                                                       {"input", {{"file_path", "/src/m" + n + ".rs"}, {"content", filler(30'000, i)}}}})})));
  // Every tenth round, round 0 included, adds a 900,000-character base64 image, far larger than
  // any other record of an ordinary round.
  if (i % 10 == 0) {
    add_line(out, message("user", "user",
                          json::array({part("text", {{"text", "Here is the screenshot"}}),
                                       part("image", {{"source", {{"type", "base64"}, {"data", std::string(900'000, 'Q')}}}})})));
  }
  add_line(out, message("assistant", "assistant",
                        json::array({part("text", {{"text", "Fixed module " + n + ": the total now sums amounts.\n\nTests pass."}})})));
}

// The same session with, once, a tool output of 16 MB on one line (a dumped log, say).
void claude_huge_round(std::string& out, std::size_t i) {
  claude_round(out, i);
  // Round 100 alone adds one 16 × 2^20-byte tool_result, which then sets largest_record.
  if (i == 100) {
    add_line(out, message("user", "user", json::array({part("tool_result", {{"content", filler(16u << 20, i)}})})));
  }
}

// One round of an OpenClaw session.
void openclaw_round(std::string& out, std::size_t i) {
  const std::string n = std::to_string(i);
  add_line(out, message("message", "user", json::array({part("text", {{"text", "Summarise report " + n}})})));
  add_line(out, message("message", "assistant",
                        json::array({part("thinking", {{"thinking", filler(3000, i)}}),
                                     part("toolCall", {{"name", "read"}, {"arguments", {{"path", "/r/" + n + ".txt"}}}})})));
  add_line(out, message("message", "toolResult", json::array({part("text", {{"text", filler(100'000, i)}})})));
  add_line(out, message("message", "assistant", json::array({part("text", {{"text", "Report " + n + " says sales rose."}})})));
}

// One round of a Codex rollout.
void codex_round(std::string& out, std::size_t i) {
  const std::string n = std::to_string(i);
  // Sets the payload's own type, then wraps it in a response_item record with a fixed timestamp.
  const auto item = [&](std::string_view type, json payload) {
    payload["type"] = type;
    add_line(out, {{"timestamp", "2026-03-01T09:10:00.000Z"}, {"type", "response_item"}, {"payload", std::move(payload)}});
  };
  item("message", {{"role", "user"}, {"content", json::array({part("input_text", {{"text", "Refactor step " + n}})})}});
  item("reasoning", {{"summary", json::array({part("summary_text", {{"text", "**Planning**"}})})},
                     {"encrypted_content", std::string(8000, 'g')}});
  // Arguments and output are JSON held inside a string field, so each is serialised twice: here,
  // then again by add_line.
  item("function_call", {{"name", "shell"}, {"arguments", json{{"command", {"bash", "-lc", "cat src/" + n + ".rs"}}}.dump()}});
  item("function_call_output", {{"output", json{{"output", filler(90'000, i)}}.dump()}});
  add_line(out, {{"timestamp", "2026-03-01T09:10:00.000Z"}, {"type", "event_msg"}, {"payload", {{"type", "token_count"}, {"total", i}}}});
  item("message", {{"role", "assistant"}, {"content", json::array({part("output_text", {{"text", "Step " + n + " done."}})})}});
}

// A transcript's path and its longest line in bytes, newline excluded.
struct Sample {
  fs::path transcript;
  std::size_t largest_record = 0;
};

// Appends whole rounds until at least kTranscriptBytes are written; each round is built in
// `chunk`, scanned for its longest line, then written out.
Sample write_sample(const fs::path& dir, const char* name, void (*round)(std::string&, std::size_t)) {
  Sample sample{dir / (std::string(name) + ".jsonl")};
  std::ofstream out(sample.transcript, std::ios::binary);
  std::size_t written = 0;
  std::string chunk;
  for (std::size_t i = 0; written < kTranscriptBytes; ++i) {
    chunk.clear();
    round(chunk, i);
    // Every round is made only of add_line output, so each line ends in a newline, find never
    // yields npos, and end - start is a record's length.
    for (std::size_t start = 0; start < chunk.size();) {
      const std::size_t end = chunk.find('\n', start);
      sample.largest_record = std::max(sample.largest_record, end - start);
      start = end + 1;
    }
    out << chunk;
    written += chunk.size();
  }
  return sample;
}

// Writes the sample once, outside the timed loop; each iteration then converts the whole
// transcript with the source whose id is source_id.
void convert(benchmark::State& state, const char* name, std::string_view source_id, void (*round)(std::string&, std::size_t)) {
  const scrivlane::bench::ScratchFolder folder(state);
  if (folder.path.empty()) return;
  const Sample sample = write_sample(folder.path, name, round);
  const SourceDef* source = nullptr;
  for (const SourceDef& s : scrivlane::agent::kSources) {
    if (s.id == source_id) source = &s;
  }
  std::size_t note_bytes = 0;
  std::size_t peak = 0;
  scrivlane::Shared<scrivlane::agent::AgentStore> store;
  for (auto _ : state) {
    // Subtracting the heap in use before the call leaves only what the conversion added at its
    // high point; the peak is reset every iteration, so the last conversion's value is kept.
    const std::size_t before = scrivlane::bench::heap_in_use();
    scrivlane::bench::reset_heap_peak();
    const auto note = scrivlane::agent::transcript_to_note(sample.transcript, folder.path / "notes", *source, store);
    peak = scrivlane::bench::heap_peak() - before;
    if (!note) {
      state.SkipWithError(note.error().text.c_str());
      break;
    }
    note_bytes = fs::file_size(folder.path / "notes" / *note);
  }
  const auto file_bytes = static_cast<double>(fs::file_size(sample.transcript));
  // The whole transcript counts once per iteration, so throughput is transcript bytes per second.
  state.SetBytesProcessed(static_cast<std::int64_t>(file_bytes) * state.iterations());
  state.counters["transcript_MB"] = file_bytes / (1 << 20);
  state.counters["largest_record_KB"] = static_cast<double>(sample.largest_record) / 1024;
  state.counters["note_KB"] = static_cast<double>(note_bytes) / 1024;
  state.counters["peak_heap_KB"] = static_cast<double>(peak) / 1024;
  // The peak as a multiple of the largest record; e.g. a 3,600 KB peak over a 900 KB record reads
  // 4.
  state.counters["peak_over_record"] = static_cast<double>(peak) / static_cast<double>(sample.largest_record);
}

// The first argument names the sample file and the second picks the source by id; both Claude
// variants convert with the claude source.
void BM_ClaudeCode(benchmark::State& state) { convert(state, "claude", "claude", claude_round); }
void BM_ClaudeCodeOneHugeRecord(benchmark::State& state) { convert(state, "claude", "claude", claude_huge_round); }
void BM_OpenClaw(benchmark::State& state) { convert(state, "openclaw", "openclaw", openclaw_round); }
void BM_Codex(benchmark::State& state) { convert(state, "codex", "codex", codex_round); }
BENCHMARK(BM_ClaudeCode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ClaudeCodeOneHugeRecord)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenClaw)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Codex)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
