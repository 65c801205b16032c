/*
 * Reads the end-to-end test hooks from the environment and serves them. The script file's text and
 * the report path come from environment variables. Report lines come from the test_report command
 * and from main-window events. Without SCRIVLANE_TEST_HOOKS every reader answers nothing, whatever
 * the environment holds.
 */
#include "shell/test_hooks.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace scrivlane::shell {

std::optional<TestHooks> test_hooks_from_environment() {
#ifdef SCRIVLANE_TEST_HOOKS
  const char* script_path = std::getenv("SCRIVLANE_TEST_SCRIPT");
  const char* report_path = std::getenv("SCRIVLANE_TEST_REPORT");
  // Both variables must be set. A script file that cannot be read yields an empty script, not the
  // absence of hooks.
  if (script_path == nullptr || report_path == nullptr) return std::nullopt;
  std::ifstream in(script_path, std::ios::binary);
  std::ostringstream script;
  script << in.rdbuf();
  return TestHooks{script.str(), report_path};
#else
  return std::nullopt;
#endif
}

clip::HostOverrides test_public_hosts_from_environment() {
  clip::HostOverrides hosts;
#ifdef SCRIVLANE_TEST_HOOKS
  const char* listed = std::getenv("SCRIVLANE_TEST_PUBLIC_HOSTS");
  std::istringstream entries(listed != nullptr ? listed : "");
  std::string entry;
  while (std::getline(entries, entry, ',')) {
    if (const std::size_t equals = entry.find('='); equals != std::string::npos) {
      hosts.emplace(entry.substr(0, equals), entry.substr(equals + 1));
    }
  }
#endif
  return hosts;
}

void append_report_line(const TestHooks& hooks, std::string_view line) {
  // The file is opened in append mode for each line and closed on return, so each line is written
  // out before the next call.
  std::ofstream out(hooks.report_path, std::ios::app | std::ios::binary);
  out << line << '\n';
}

struct ReportArgs {
  std::string line;
};

}  // namespace scrivlane::shell

template <>
struct scrivlane::json::Record<scrivlane::shell::ReportArgs> {
  static constexpr std::string_view name = "struct ReportArgs";
  static constexpr auto fields = std::tuple{json::field("line", &shell::ReportArgs::line)};
};

namespace scrivlane::shell {

void register_test_commands(CommandTable& table, const TestHooks& hooks) {
  table.add<ReportArgs>("test_report", RunOn::Inline, [hooks](const CommandContext&, ReportArgs args) {
    append_report_line(hooks, args.line);
    return null_reply();
  });
}

void report_window_event(const TestHooks& hooks, const WindowEvent& event) {
  if (std::holds_alternative<WindowEvent::PageReady>(event.what)) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // The stamp counts nanoseconds since the system clock's epoch.
    append_report_line(hooks, nlohmann::json{{"ready_ns", std::chrono::nanoseconds(now).count()}}.dump());
  } else if (const auto* dropped = std::get_if<WindowEvent::FilesDropped>(&event.what)) {
    append_report_line(hooks, nlohmann::json{{"dropped", dropped->paths}}.dump());
  }
}

}  // namespace scrivlane::shell
