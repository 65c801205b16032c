#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/clip/public_address.h"
#include "app/command/command_table.h"
#include "shell/platform.h"

namespace scrivlane::shell {

// Hooks for the end-to-end tests of the real window, honoured only in builds with SCRIVLANE_TEST_HOOKS:
//   SCRIVLANE_TEST_SCRIPT  a script file injected into the app's pages after the bridge
//   SCRIVLANE_TEST_REPORT  a file that the command test_report {line} appends lines to; the shell
//                          also appends {"ready_ns": …} (wall clock) each time the page reports ready
//                          and {"dropped": [paths]} for files dropped on the window
struct TestHooks {
  std::string script;
  std::string report_path;
};

std::optional<TestHooks> test_hooks_from_environment();

// SCRIVLANE_TEST_PUBLIC_HOSTS "name=address,…": names that the clipper's probe windows resolve to these
// IPv4 addresses and treat as public, so window tests can clip pages served on this machine. Empty in
// builds without the hooks, whatever the environment says.
clip::HostOverrides test_public_hosts_from_environment();

void append_report_line(const TestHooks& hooks, std::string_view line);

// test_report {line}: appends the line to the report file. Registered only when the hooks are on.
void register_test_commands(CommandTable& table, const TestHooks& hooks);

// Reports the main window's events that the tests wait for.
void report_window_event(const TestHooks& hooks, const WindowEvent& event);

}  // namespace scrivlane::shell
