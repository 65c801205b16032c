// One typed character through the whole command path, doc_edit: the request's JSON decoded, the
// batch applied and re-parsed, the blocks-updated event and the reply written as JSON. Beside it,
// doc_open of the same document. Counters: the event's size in bytes and the number of blocks.
// Documents: a generated note (10 KB to 1 MB), and real documents with link definitions (the README
// and changelog files on this machine, bench/real_markdown.h) at 1 MB and 50 MB. For the 50 MB one the
// output ends with doc_open against cmark-gfm's command-line time on the same file, runs of the two
// alternating, and the memory a session holds; then the peak resident memory of opening it, each
// opener a child process of its own (scrivlane-cmd with doc_open of the whole document, and with the
// page's way: the first blocks, then doc_blocks for the rest) beside cmark-gfm's, rounds alternating.
// The page's way is also timed through scrivlane-cmd processes of their own, reply by reply.
// SCRIVLANE_CMD_BEFORE=<an earlier scrivlane-cmd> adds that binary to every round of both.
// "CPU" is the whole process's CPU time: the command runs on the document strand's thread, and on a
// shared machine that figure is steadier than the wall time beside it.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "app/command/dispatcher.h"
#include "app/commands.h"
#include "app/state.h"
#include "base/json_writer.h"
#include "bench/real_markdown.h"

namespace {

using namespace scrivlane;

constexpr std::int64_t kSizes[] = {10'000, 100'000, 1'000'000};
constexpr std::int64_t kRealSizes[] = {1'000'000, 50'000'000};

// A plausible note of about `size` bytes: headings, paragraphs, lists, quotes and code.
std::string sample_document(std::size_t size) {
  std::string text;
  for (std::size_t i = 0; text.size() < size; ++i) {
    const std::string n = std::to_string(i);
    switch (i % 6) {
      case 0: text += "## Section " + n + "\n\n"; break;
      case 1:
        text += "A paragraph " + n + " with *emphasis*, `code` and a [link](https://example.com/" + n +
                ").\nIt goes on for a second line of ordinary prose.\n\n";
        break;
      case 2: text += "- item " + n + "\n- another item\n  - nested\n\n"; break;
      case 3: text += "```cpp\nint value_" + n + " = " + n + ";\nreturn value_" + n + " * 2;\n```\n\n"; break;
      case 4: text += "> Quoted " + n + " text.\n\n"; break;
      default: text += "中文段落 " + n + "，包含标点。\n\n"; break;
    }
  }
  return text;
}

struct Fixture {
  std::filesystem::path path;
  AppState state;
  Dispatcher dispatcher{all_commands(state), nullptr};
  std::size_t event_bytes = 0;

  explicit Fixture(const std::string& name, const std::string& text) {
    path = std::filesystem::temp_directory_path() / ("scrivlane-bench-" + name + ".md");
    std::ofstream(path, std::ios::binary) << text;
    dispatcher.emit = [this](std::string_view, std::string_view payload) { event_bytes = payload.size(); };
  }
  ~Fixture() { std::filesystem::remove(path); }

  CommandReply call(std::string_view name, const std::string& args) {
    std::promise<CommandReply> reply;
    dispatcher.invoke(name, args, [&](CommandReply r) { reply.set_value(std::move(r)); });
    return reply.get_future().get();
  }

  std::string path_args() const {
    std::string out;
    json::Writer(out).begin_object().key("path").string(path.string()).end_object();
    return out;
  }

  std::string edit_args(std::uint64_t start, std::uint64_t end, std::string_view insert) const {
    std::string out;
    json::Writer w(out);
    w.begin_object().key("path").string(path.string()).key("edits").begin_array();
    w.begin_object().key("start").number(start).key("end").number(end).key("insert").string(insert).end_object();
    w.end_array().end_object();
    return out;
  }
};

std::string document(bool real, std::size_t size) {
  return real ? bench::real_markdown(size) : sample_document(size);
}

std::string fixture_name(bool real, std::size_t size) {
  return (real ? "real-" : "note-") + std::to_string(size);
}

void doc_open(benchmark::State& state, bool real) {
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  Fixture f(fixture_name(real, size), document(real, size));
  std::size_t reply_bytes = 0;
  for (auto _ : state) {
    auto reply = f.call("doc_open", f.path_args());
    if (!reply) {
      state.SkipWithError(reply.error().c_str());
      break;
    }
    reply_bytes = reply->size();
    state.PauseTiming();
    f.call("doc_close", f.path_args());
    state.ResumeTiming();
  }
  state.counters["reply_bytes"] = static_cast<double>(reply_bytes);
}

// The UTF-16 offset of byte `byte` of `text`.
std::uint64_t utf16_offset(const std::string& text, std::size_t byte) {
  std::uint64_t at = 0;
  for (std::size_t i = 0; i < byte; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c & 0xC0) != 0x80) at += c >= 0xF0 ? 2 : 1;
  }
  return at;
}

// Where an edit lands: the paragraph nearest the middle (the keystroke of BM_DocEdit), the text's first
// offset, the first byte of the second block on the page, or the text's end.
enum class Where { Middle, Start, SecondBlock, End };

// The byte at which an edit of `where` goes, from the doc_open snapshot.
std::size_t edit_byte(const json::Value& snapshot, Where where) {
  const std::string& text = snapshot["text"].get_ref<const std::string&>();
  const auto& blocks = snapshot["blocks"];
  switch (where) {
    case Where::Start: return 0;
    case Where::SecondBlock: return blocks.size() > 1 ? static_cast<std::size_t>(blocks[1]["start"]) : 0;
    case Where::End: return text.size();
    case Where::Middle: break;
  }
  for (const auto& block : blocks) {
    const std::size_t start = block["start"];
    if (start >= text.size() / 2 && block["html"].get_ref<const std::string&>().starts_with("<p>")) return start + 1;
  }
  return text.size() / 2;
}

// Inserts `insert` at `where` and takes it out again, turn about, so the document stays as it was.
void doc_edit_at(benchmark::State& state, bool real, Where where, std::string_view insert) {
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  Fixture f(fixture_name(real, size), document(real, size));
  auto opened = f.call("doc_open", f.path_args());
  if (!opened) {
    state.SkipWithError(opened.error().c_str());
    return;
  }
  const auto snapshot = json::parse(*opened).value();
  // ASCII before the edit is not assumed: count UTF-16 units; the inserts are ASCII.
  const std::uint64_t at = utf16_offset(snapshot["text"].get_ref<const std::string&>(), edit_byte(snapshot, where));
  const std::string type = f.edit_args(at, at, insert);
  const std::string erase = f.edit_args(at, at + insert.size(), "");
  bool typed = false;
  bool full = false;
  std::size_t largest_event = 0;
  for (auto _ : state) {
    auto reply = f.call("doc_edit", typed ? erase : type);
    if (!reply) {
      state.SkipWithError(reply.error().c_str());
      break;
    }
    full = full || reply->find("\"full\":true") != std::string::npos;
    largest_event = std::max(largest_event, f.event_bytes);
    typed = !typed;
  }
  state.counters["event_bytes"] = static_cast<double>(largest_event);
  state.counters["blocks"] = static_cast<double>(snapshot["blocks"].size());
  state.counters["full_parses"] = full ? 1 : 0;
}

void doc_edit(benchmark::State& state, bool real) { doc_edit_at(state, real, Where::Middle, "x"); }

void BM_DocOpen(benchmark::State& state) { doc_open(state, false); }
void BM_DocEdit(benchmark::State& state) { doc_edit(state, false); }
void BM_DocOpenRealWithDefinitions(benchmark::State& state) { doc_open(state, true); }
void BM_DocEditRealWithDefinitions(benchmark::State& state) { doc_edit(state, true); }

BENCHMARK(BM_DocOpen)->ArgsProduct({{kSizes[0], kSizes[1], kSizes[2]}})->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocEdit)->ArgsProduct({{kSizes[0], kSizes[1], kSizes[2]}})->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DocOpenRealWithDefinitions)
    ->Arg(kRealSizes[0])->Arg(kRealSizes[1])->Iterations(3)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocEditRealWithDefinitions)
    ->Arg(kRealSizes[0])->Arg(kRealSizes[1])->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

// One edit at each place a writer may type, on real Markdown: the same cost as the middle is the goal.
constexpr std::int64_t kEdgeSizes[] = {2'000'000, 10'000'000};
struct EdgeCase {
  const char* name;
  Where where;
  std::string_view insert;
};
constexpr EdgeCase kEdgeCases[] = {
    {"Start/character", Where::Start, "x"},
    {"Start/newline", Where::Start, "\n"},
    {"Start/heading", Where::Start, "# A title above the text\n\n"},
    {"SecondBlock/character", Where::SecondBlock, "x"},
    {"Middle/character", Where::Middle, "x"},
    {"End/character", Where::End, "x"},
    {"End/newline", Where::End, "\n"},
};

void register_edge_edits() {
  for (const EdgeCase& edge : kEdgeCases) {
    const std::string name = std::string("BM_DocEditAt/") + edge.name;
    benchmark::RegisterBenchmark(name.c_str(),
                                 [edge](benchmark::State& state) { doc_edit_at(state, true, edge.where, edge.insert); })
        ->Arg(kEdgeSizes[0])
        ->Arg(kEdgeSizes[1])
        ->MeasureProcessCPUTime()
        ->Unit(benchmark::kMicrosecond);
  }
}

double milliseconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values[values.size() / 2];
}

// The page's way through a scrivlane-cmd process of its own: its `requests` (doc_open with a first screen,
// then doc_blocks) on standard input; answers the milliseconds from the start to the first reply's end
// (the first screen) and to the last's (every block), empty when it could not run or failed.
std::vector<double> child_paged_ms(const std::string& binary, const std::string& requests, const std::string& home) {
  int out[2];
  if (pipe(out) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, requests.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  char* args[] = {const_cast<char*>(binary.c_str()), nullptr};
  const std::string home_var = "HOME=" + home;
  char* env[] = {const_cast<char*>(home_var.c_str()), const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args, env);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::vector<double> ends;
  std::vector<char> buffer(1 << 20);
  // Lines found with memchr: a byte-by-byte scan of a reply of hundreds of megabytes takes cores from the
  // child it times.
  for (ssize_t got = 0; spawned == 0 && (got = read(out[0], buffer.data(), buffer.size())) > 0;) {
    const char* const end = buffer.data() + got;
    for (const char* at = buffer.data(); (at = static_cast<const char*>(std::memchr(at, '\n', end - at))) != nullptr; ++at) {
      ends.push_back(milliseconds_since(start));
    }
  }
  close(out[0]);
  int status = 0;
  if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      ends.size() != 2) {
    return {};
  }
  return ends;
}

// The yardstick for opening: cmark-gfm's command-line tool rendering the same 50 MB file with the
// same extensions. On a shared machine one run of either swings by a factor of two with the load,
// so the two alternate, and the ratio is that of the medians. Then the heap a session holds for
// that document once open.
void print_yardsticks() {
  constexpr int kRounds = 3;
  const std::string text = bench::real_markdown(static_cast<std::size_t>(kRealSizes[1]));
  Fixture f("yardstick", text);
  const bool have_cmark = std::system("command -v cmark-gfm > /dev/null") == 0;
  const std::string command = "cmark-gfm -e table -e strikethrough -e autolink -e tasklist '" + f.path.string() +
                              "' > /dev/null";
  std::vector<double> cmark_ms;
  std::vector<double> open_ms;
  std::vector<double> first_screen_ms;
  std::vector<double> every_block_ms;
  std::string first_args = f.path_args();
  first_args.insert(first_args.size() - 1, ",\"first\":200");
  std::size_t held = 0;
  // The same through scrivlane-cmd processes, this build's and, given SCRIVLANE_CMD_BEFORE, an earlier one's.
  struct Child {
    std::string name;
    std::string binary;
    std::vector<double> first_screen_ms;
    std::vector<double> every_block_ms;
  };
  std::vector<Child> children{{"scrivlane-cmd", SCRIVLANE_CMD, {}, {}}};
  if (const char* before = std::getenv("SCRIVLANE_CMD_BEFORE"); before != nullptr && *before != '\0') {
    children.push_back({"before: scrivlane-cmd", before, {}, {}});
  }
  const auto dir = std::filesystem::temp_directory_path() / "scrivlane-bench-paged";
  std::filesystem::create_directories(dir / "home");
  const std::string requests = (dir / "paged.jsonl").string();
  std::ofstream(requests, std::ios::binary) << "{\"cmd\":\"doc_open\",\"args\":" << first_args
                                            << "}\n{\"cmd\":\"doc_blocks\",\"args\":" << f.path_args() << "}\n";
  for (int round = 0; round < kRounds; ++round) {
    for (Child& child : children) {
      if (const auto ends = child_paged_ms(child.binary, requests, (dir / "home").string()); !ends.empty()) {
        child.first_screen_ms.push_back(ends[0]);
        child.every_block_ms.push_back(ends[1]);
      }
    }
    if (have_cmark) {
      const auto start = std::chrono::steady_clock::now();
      if (std::system(command.c_str()) == 0) cmark_ms.push_back(milliseconds_since(start));
    }
    // The page's way: the first screen, then every block.
    const auto paged = std::chrono::steady_clock::now();
    if (auto opened = f.call("doc_open", first_args); !opened) {
      std::printf("doc_open failed: %s\n", opened.error().c_str());
      return;
    }
    first_screen_ms.push_back(milliseconds_since(paged));
    f.call("doc_blocks", f.path_args());
    every_block_ms.push_back(milliseconds_since(paged));
    f.call("doc_close", f.path_args());
    malloc_trim(0);
    const std::size_t before = mallinfo2().uordblks;
    const auto start = std::chrono::steady_clock::now();
    if (auto opened = f.call("doc_open", f.path_args()); !opened) {
      std::printf("doc_open failed: %s\n", opened.error().c_str());
      return;
    }
    open_ms.push_back(milliseconds_since(start));
    malloc_trim(0);
    held = mallinfo2().uordblks - before;
    f.call("doc_close", f.path_args());
  }
  std::printf("doc_open, %zu bytes, %d runs: median %.0f ms (", text.size(), kRounds, median(open_ms));
  for (const double ms : open_ms) std::printf(" %.0f", ms);
  std::printf(" )\n");
  const auto print_runs = [](const char* what, const std::vector<double>& runs) {
    std::printf("%s: median %.0f ms (", what, median(runs));
    for (const double ms : runs) std::printf(" %.0f", ms);
    std::printf(" )");
  };
  print_runs("doc_open first 200: first screen", first_screen_ms);
  print_runs("; then doc_blocks: every block", every_block_ms);
  std::printf("\n");
  std::filesystem::remove_all(dir);
  for (const Child& child : children) {
    if (child.first_screen_ms.empty()) {
      std::printf("%s, process of its own: failed\n", child.name.c_str());
      continue;
    }
    std::printf("%s, process of its own: ", child.name.c_str());
    print_runs("first screen", child.first_screen_ms);
    print_runs("; every block", child.every_block_ms);
    std::printf("\n");
  }
  if (!cmark_ms.empty()) {
    print_runs("cmark-gfm command line, same file, alternating", cmark_ms);
    const double cmark = median(cmark_ms);
    std::printf("; doc_open / cmark-gfm: %.2fx, first screen %.2fx, every block %.2fx\n", median(open_ms) / cmark,
                median(first_screen_ms) / cmark, median(every_block_ms) / cmark);
    for (const Child& child : children) {
      if (child.first_screen_ms.empty()) continue;
      std::printf("  %s, process of its own / cmark-gfm: first screen %.2fx, every block %.2fx\n", child.name.c_str(),
                  median(child.first_screen_ms) / cmark, median(child.every_block_ms) / cmark);
    }
  }
  std::printf("heap held by the open session: %.2fx the document\n",
              static_cast<double>(held) / static_cast<double>(text.size()));
}

// Runs `argv` with standard input from `input` (or /dev/null), output to /dev/null and HOME in `home`;
// answers its peak resident memory in MB, or a negative number when it could not run or failed. It runs
// under /usr/bin/time, whose own few pages are all the child starts with: a child of this process would
// start its peak at this process's resident size (the peak survives exec).
double child_peak_mb(const std::vector<std::string>& argv, const std::string& input, const std::string& home) {
  const std::string report = home + "/../peak.txt";
  std::vector<std::string> command{"/usr/bin/time", "-f", "%M", "-o", report};
  command.insert(command.end(), argv.begin(), argv.end());
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.empty() ? "/dev/null" : input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : command) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const std::string home_var = "HOME=" + home;
  std::vector<char*> env{const_cast<char*>(home_var.c_str()), const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  double kib = -1;
  std::ifstream(report) >> kib;
  return kib < 0 ? -1 : kib / 1024.0;
}

std::string write_requests(const std::filesystem::path& path, const std::string& lines) {
  std::ofstream(path, std::ios::binary) << lines;
  return path.string();
}

// Peak resident memory while opening the 50 MB document, each opener in a process of its own so that
// one does not count another's pages; medians of rounds in which the openers take turns.
void print_open_peaks() {
  constexpr int kRounds = 3;
  const std::string text = bench::real_markdown(static_cast<std::size_t>(kRealSizes[1]));
  Fixture f("peak", text);
  const auto dir = std::filesystem::temp_directory_path() / "scrivlane-bench-peak";
  std::filesystem::create_directories(dir / "home");
  const std::string home = (dir / "home").string();
  std::string open_args = f.path_args();
  const std::string whole = write_requests(dir / "whole.jsonl", "{\"cmd\":\"doc_open\",\"args\":" + open_args + "}\n");
  open_args.insert(open_args.size() - 1, ",\"first\":200");
  const std::string paged = write_requests(dir / "paged.jsonl", "{\"cmd\":\"doc_open\",\"args\":" + open_args +
                                                                    "}\n{\"cmd\":\"doc_blocks\",\"args\":" +
                                                                    f.path_args() + "}\n");
  struct Opener {
    std::string name;
    std::vector<std::string> argv;
    std::string input;
    std::vector<double> mb;
  };
  std::vector<Opener> openers{
      {"cmark-gfm command line", {"cmark-gfm", "-e", "table", "-e", "strikethrough", "-e", "autolink", "-e", "tasklist",
                                  f.path.string()}, "", {}},
      {"scrivlane-cmd doc_open, whole document", {SCRIVLANE_CMD}, whole, {}},
      {"scrivlane-cmd doc_open first 200 + doc_blocks", {SCRIVLANE_CMD}, paged, {}},
  };
  if (const char* before = std::getenv("SCRIVLANE_CMD_BEFORE"); before != nullptr && *before != '\0') {
    openers.push_back({"before: doc_open, whole document", {before}, whole, {}});
    openers.push_back({"before: doc_open first 200 + doc_blocks", {before}, paged, {}});
  }
  for (int round = 0; round < kRounds; ++round) {
    for (Opener& o : openers) {
      if (const double mb = child_peak_mb(o.argv, o.input, home); mb >= 0) o.mb.push_back(mb);
    }
  }
  std::filesystem::remove_all(dir);
  if (openers[0].mb.empty()) std::printf("cmark-gfm did not run: no yardstick for the peak\n");
  std::printf("peak resident memory opening %zu bytes, %d rounds alternating, median MB (runs):\n", text.size(), kRounds);
  for (const Opener& o : openers) {
    if (o.mb.empty()) {
      std::printf("  %-46s failed\n", o.name.c_str());
      continue;
    }
    std::printf("  %-46s %6.0f (", o.name.c_str(), median(o.mb));
    for (const double mb : o.mb) std::printf(" %.0f", mb);
    if (!openers[0].mb.empty()) std::printf(" ); %.2fx cmark-gfm\n", median(o.mb) / median(openers[0].mb));
    else std::printf(" )\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  register_edge_edits();
  benchmark::RunSpecifiedBenchmarks();
  print_yardsticks();
  print_open_peaks();
  benchmark::Shutdown();
  return 0;
}
