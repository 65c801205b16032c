#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/file.h"
#include "base/result.h"

namespace scrivlane::log {

enum class Level { Off = 0, Error, Warn, Info, Debug, Trace };

// Targets are module paths.
inline constexpr std::string_view kApp = "scrivlane_app_lib";
inline constexpr std::string_view kVault = "scrivlane_app_lib::vault";
inline constexpr std::string_view kAgent = "scrivlane_app_lib::agent";

// The environment variables: filter directives ("debug", "info,scrivlane_app_lib::agent=debug")
// and the colour choice ("always", "never", anything else automatic).
inline constexpr const char* kFilterVariable = "SCRIVLANE_LOG";
inline constexpr const char* kStyleVariable = "SCRIVLANE_LOG_STYLE";

// Which records pass. A directive is a level (it replaces the default), a target (every level),
// or target=level. A target matches itself and every target it is a prefix of; the longest match wins.
struct Filter {
  Level default_level = Level::Info;
  std::vector<std::pair<std::string, Level>> targets;

  bool enabled(Level level, std::string_view target) const;
};

// `default_level` plus the comma-separated directives of `spec`; malformed directives are skipped.
Filter parse_filter(std::string_view spec, Level default_level);

// One record as a line: "[2024-05-01T08:00:00Z INFO  scrivlane_app_lib] message\n". Further lines
// of a message are indented by 4 spaces. `colour` adds terminal colours to the level and brackets.
std::string format_line(std::chrono::system_clock::time_point time, Level level, std::string_view target,
                        std::string_view message, bool colour);

// Writes each passing record to standard error and, when it has one, to the log file.
class Logger {
 public:
  Logger(Filter filter, bool colour, UniqueFd file);
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  bool enabled(Level level, std::string_view target) const { return filter_.enabled(level, target); }
  void write(Level level, std::string_view target, std::string_view message);

 private:
  Filter filter_;
  bool colour_;
  UniqueFd file_;
  std::mutex mutex_;
};

// Opens scrivlane.log in the log folder (created with its parents, the file truncated) and builds a
// logger at level info plus the filter variable. When the folder or file cannot be made, the logger
// writes to standard error alone and only the filter variable sets its level (errors only without it).
std::unique_ptr<Logger> start_logger();

// Makes `logger` the process's logger; there can be only one.
Status<std::string> install(std::unique_ptr<Logger> logger);

// Records go to the installed logger; before one is installed they are dropped.
bool enabled(Level level, std::string_view target);
void write(Level level, std::string_view target, std::string_view message);
inline void error(std::string_view target, std::string_view message) { write(Level::Error, target, message); }
inline void warn(std::string_view target, std::string_view message) { write(Level::Warn, target, message); }
inline void info(std::string_view target, std::string_view message) { write(Level::Info, target, message); }
inline void debug(std::string_view target, std::string_view message) { write(Level::Debug, target, message); }
inline void trace(std::string_view target, std::string_view message) { write(Level::Trace, target, message); }

}  // namespace scrivlane::log
