#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace scrivlane::imports {

// What a converter child may use. The defaults suit a 64 MiB document on a small machine.
struct ChildLimits {
  std::chrono::milliseconds wall_time{120'000};
  unsigned cpu_seconds = 120;
  std::size_t address_space = std::size_t{4} << 30;
  // Standard output beyond this ends the child: a converter does not make 1 GiB of text from 64 MiB.
  std::size_t output_cap = std::size_t{512} << 20;
};

// One run of an outside program on untrusted input.
struct ChildRun {
  std::vector<std::string> argv;  // argv[0] is an absolute path
  std::string stdin_bytes;
  // Files handed over in a private folder under $TMPDIR or /tmp (input a program must seek in, filter
  // scripts), removed afterwards: the text "{files}" in an argument becomes the folder's path as the
  // child sees it.
  std::vector<std::pair<std::string, std::string>> files;  // name, bytes
  // Further read-only paths the program needs (its own binary when it is not under /usr, data files).
  std::vector<std::filesystem::path> read_only;
  ChildLimits limits;
};
inline constexpr std::string_view kFilesFolder = "{files}";

struct ChildOutput {
  int exit_code = 0;  // the exit status; 128 + n when signal n ended it
  std::string out;
  std::string err;
};

// Runs the program with no network, an empty environment (LANG=C.UTF-8, HOME=/tmp), the limits above, no
// core files and a private /tmp, and waits for it. Inside bubblewrap (namespaces, every capability
// dropped, only /usr and the listed paths visible) when it works on this machine; otherwise with the
// limits and a new network namespace where the kernel allows one. Fails with a displayable text
// when the program cannot start, runs out of time or writes more than the cap; a non-zero exit is
// the caller's to judge.
Result<ChildOutput, std::string> run_child(const ChildRun& run);

// Whether children run inside bubblewrap here (probed once per process).
bool sandbox_available();

}  // namespace scrivlane::imports
