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
  if (script_path == nullptr || report_path == nullptr) return std::nullopt;
  std::ifstream in(script_path, std::ios::binary);
  std::ostringstream script;
  script << in.rdbuf();
  return TestHooks{script.str(), report_path};
#else
  return std::nullopt;
#endif
}

void append_report_line(const TestHooks& hooks, std::string_view line) {
  std::ofstream out(hooks.report_path, std::ios::app | std::ios::binary);
  out << line << '\n';
}

void report_window_event(const TestHooks& hooks, const WindowEvent& event) {
  if (std::holds_alternative<WindowEvent::PageReady>(event.what)) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    append_report_line(hooks, nlohmann::json{{"ready_ns", std::chrono::nanoseconds(now).count()}}.dump());
  } else if (const auto* dropped = std::get_if<WindowEvent::FilesDropped>(&event.what)) {
    append_report_line(hooks, nlohmann::json{{"dropped", dropped->paths}}.dump());
  }
}

}  // namespace scrivlane::shell
