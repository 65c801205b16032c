/*
 * Turns log records into timestamped lines and sends them to standard error and, when one could be
 * opened, a log file, through one process-wide logger. start_logger reads the filter and style
 * environment variables, tries to open the log file and builds a Logger. install publishes it once
 * through an atomic pointer. The free enabled and write functions load that pointer and drop
 * records until it is set. Each Logger checks its Filter, formats the line outside its lock, and
 * holds its mutex only while writing, so writes from different threads through it do not overlap.
 */
#include "base/log.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <unistd.h>

#include "base/file.h"
#include "base/folders.h"

namespace scrivlane::log {
namespace {

// Matching ignores case, so "Debug" and "DEBUG" both give Level::Debug. Any other word, the empty
// one included, gives nullopt, which parse_filter reads as a target name or a malformed directive.
std::optional<Level> level_named(std::string_view name) {
  std::string lower(name);
  // The lambda takes unsigned char so bytes above 0x7f never reach tolower as negative values,
  // which would be undefined behaviour.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower == "off") return Level::Off;
  if (lower == "error") return Level::Error;
  if (lower == "warn") return Level::Warn;
  if (lower == "info") return Level::Info;
  if (lower == "debug") return Level::Debug;
  if (lower == "trace") return Level::Trace;
  return std::nullopt;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::string_view level_label(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    // Labels are padded to five characters so the target column lines up across levels.
    case Level::Warn: return "WARN ";
    case Level::Info: return "INFO ";
    case Level::Debug: return "DEBUG";
    default: return "TRACE";
  }
}

std::string_view level_colour(Level level) {
  switch (level) {
    // ANSI colour codes: red, yellow, green, blue, and cyan for the rest.
    case Level::Error: return "\x1b[31m";
    case Level::Warn: return "\x1b[33m";
    case Level::Info: return "\x1b[32m";
    case Level::Debug: return "\x1b[34m";
    default: return "\x1b[36m";
  }
}

// The colour choice of the style variable; `automatic` is what anything but always/never means.
bool colour_from_environment(bool automatic) {
  const char* style = std::getenv(kStyleVariable);
  // An unset variable counts the same as any unrecognised value.
  if (style == nullptr) return automatic;
  const std::string_view value = style;
  if (value == "always") return true;
  if (value == "never") return false;
  return automatic;
}

Filter filter_with_environment(Level default_level) {
  const char* spec = std::getenv(kFilterVariable);
  // An unset variable parses as an empty spec: default_level stays and no targets are added.
  return parse_filter(spec == nullptr ? std::string_view() : std::string_view(spec), default_level);
}

// Null until install succeeds. It is set at most once and never cleared, so a pointer loaded from
// it stays valid for the rest of the process.
std::atomic<Logger*> installed{nullptr};

}  // namespace

bool Filter::enabled(Level level, std::string_view target) const {
  // `targets` is kept longest first, so the first prefix found is the most specific one.
  for (const auto& [name, limit] : targets) {
    // Example: targets {"scrivlane_app_lib::agent"=Debug, "scrivlane_app_lib"=Warn}. A Debug
    // record for "scrivlane_app_lib::agent::x" matches the first entry and passes. One for
    // "scrivlane_app_lib::vault" falls to the second and is dropped. A limit of Off silences the
    // whole prefix whatever the default. Matching is a plain byte prefix, so "scrivlane_app" also
    // matches "scrivlane_app_lib".
    if (target.starts_with(name)) return level <= limit && limit != Level::Off;
  }
  return level <= default_level && default_level != Level::Off;
}

Filter parse_filter(std::string_view spec, Level default_level) {
  // Example: "info, vault ,x=loud,=warn,,agent=debug" gives default Info and targets vault=Trace
  // and agent=Debug. "x=loud" has no level, "=warn" has no target, and the empty part is skipped.
  Filter filter{default_level, {}};
  while (!spec.empty()) {
    const std::size_t comma = spec.find(',');
    const std::string_view part = trim(spec.substr(0, comma));
    // With no comma left, the rest of the spec was this part, so the loop ends after it.
    spec = comma == std::string_view::npos ? std::string_view() : spec.substr(comma + 1);
    if (part.empty()) continue;
    const std::size_t eq = part.find('=');
    if (eq == std::string_view::npos) {
      // Each bare level overwrites the default, so the last one in the spec wins. Any other bare
      // word passes every level for that target.
      if (auto level = level_named(part)) filter.default_level = *level;
      else filter.targets.emplace_back(std::string(part), Level::Trace);
      continue;
    }
    const std::string_view target = trim(part.substr(0, eq));
    const auto level = level_named(trim(part.substr(eq + 1)));
    if (target.empty() || !level) continue;
    filter.targets.emplace_back(std::string(target), *level);
  }
  // Longest first; among equal names the later directive wins, so keep it first.
  std::reverse(filter.targets.begin(), filter.targets.end());
  std::stable_sort(filter.targets.begin(), filter.targets.end(),
                   [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  return filter;
}

std::string format_line(std::chrono::system_clock::time_point time, Level level, std::string_view target,
                        std::string_view message, bool colour) {
  // to_time_t drops the fraction of a second, so the stamp shows whole seconds in UTC.
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char stamp[32];
  // The stamp is 20 characters, well inside the buffer. strftime returns 0 if it would not fit,
  // which would leave the stamp empty.
  const std::size_t stamp_len = std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);

  std::string line;
  // The 40 covers stamp, label, brackets and spaces without colour. Colour codes and continuation
  // indents can still make the string grow.
  line.reserve(message.size() + target.size() + 40);
  line += colour ? "\x1b[2m[\x1b[0m" : "[";
  line.append(stamp, stamp_len);
  line += ' ';
  if (colour) line += level_colour(level);
  line += level_label(level);
  if (colour) line += "\x1b[0m";
  line += ' ';
  line += target;
  line += colour ? "\x1b[2m]\x1b[0m " : "] ";
  // Example: message "a\nb" ends the line as "] a\n    b\n". A message that ends in '\n' leaves a
  // line of four spaces before the final newline.
  for (const char c : message) {
    line += c;
    if (c == '\n') line += "    ";
  }
  line += '\n';
  return line;
}

Logger::Logger(Filter filter, bool colour, UniqueFd file)
    : filter_(std::move(filter)), colour_(colour), file_(std::move(file)) {}

void Logger::write(Level level, std::string_view target, std::string_view message) {
  // The filter runs first, so a dropped record costs no clock read and no formatting.
  if (!enabled(level, target)) return;
  // The time is taken before the lock, so under contention the lines can reach the outputs
  // slightly out of time order.
  const std::string line = format_line(std::chrono::system_clock::now(), level, target, message, colour_);
  const std::lock_guard lock(mutex_);
  // Standard error first; a failure on either side is dropped, the other still gets the line.
  (void)write_all(STDERR_FILENO, line);
  if (file_) (void)write_all(file_.get(), line);
}

std::unique_ptr<Logger> start_logger() {
  const auto open_log_file = []() -> UniqueFd {
    const auto folder = log_dir();
    if (!folder) return {};
    std::error_code error;
    std::filesystem::create_directories(*folder, error);
    if (error) return {};
    // O_TRUNC empties the previous run's log at each start, and the 0666 mode is narrowed by the
    // umask.
    return open_file(*folder / "scrivlane.log", O_WRONLY | O_CREAT | O_TRUNC, 0666);
  };
  UniqueFd file = open_log_file();
  if (!file) {
    // Without a file, the default level is Error rather than Info.
    return std::make_unique<Logger>(filter_with_environment(Level::Error),
                                    colour_from_environment(::isatty(STDERR_FILENO) == 1), UniqueFd());
  }
  // Output goes to a tee, not a terminal, so automatic means no colour.
  return std::make_unique<Logger>(filter_with_environment(Level::Info), colour_from_environment(false),
                                  std::move(file));
}

Status<std::string> install(std::unique_ptr<Logger> logger) {
  Logger* expected = nullptr;
  // The exchange succeeds only while the pointer is null. A second logger is not stored and is
  // destroyed with its unique_ptr when this returns.
  if (!installed.compare_exchange_strong(expected, logger.get())) {
    return Err{std::string("a logger is already installed")};
  }
  // Ownership moves to the global pointer only after the exchange has published it. The Logger is
  // never deleted, since any thread may still hold the pointer.
  logger.release();  // lives until the process ends
  return Unit{};
}

bool enabled(Level level, std::string_view target) {
  // The acquire load pairs with the exchange in install, so a thread that sees the pointer also
  // sees the fully built Logger.
  const Logger* logger = installed.load(std::memory_order_acquire);
  return logger != nullptr && logger->enabled(level, target);
}

void write(Level level, std::string_view target, std::string_view message) {
  if (Logger* logger = installed.load(std::memory_order_acquire)) logger->write(level, target, message);
}

}  // namespace scrivlane::log
