/*
 * Tests the logging module in layers. First comes per-target level filtering from a directive
 * string, then the fixed text layout of one line. Then come loggers from start_logger(), which
 * write to a log file under the XDG state folder or fall back to standard error. Last is the
 * single process-wide logger set by install().
 */
#include "base/log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/env_var.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace scrivlane {
namespace {

using testing::read_file;

using log::Level;
using testing::EnvVar;

// A bare level applies to every target, and target=level to that target and its :: children. The
// most specific directive wins, and untouched targets keep the default level given to
// parse_filter. A target with no level passes everything, and "off" passes nothing. Level names
// are case-insensitive, spaces are trimmed and malformed directives are skipped. A later directive
// for the same target replaces an earlier one.
TEST(LogFilter, DirectivesSetLevelsPerTarget) {
  const struct {
    std::string_view spec;
    Level level;
    std::string_view target;
    bool passes;
  } cases[] = {
      {"", Level::Info, log::kApp, true},
      {"", Level::Debug, log::kApp, false},
      {"debug", Level::Debug, log::kAgent, true},
      {"debug", Level::Trace, log::kApp, false},
      {"scrivlane_app_lib::agent=debug", Level::Debug, log::kAgent, true},
      {"scrivlane_app_lib::agent=debug", Level::Debug, log::kApp, false},
      {"scrivlane_app_lib::agent=debug", Level::Info, log::kVault, true},
      {"scrivlane_app_lib=warn,scrivlane_app_lib::vault=trace", Level::Info, log::kApp, false},
      {"scrivlane_app_lib=warn,scrivlane_app_lib::vault=trace", Level::Trace, log::kVault, true},
      {"scrivlane_app_lib=warn,scrivlane_app_lib::vault=trace", Level::Info, log::kAgent, false},
      {"scrivlane_app_lib::agent", Level::Trace, log::kAgent, true},
      {"off", Level::Error, log::kApp, false},
      {"ERROR, bogus=level, =debug", Level::Warn, log::kApp, false},
      {"x=debug,x=error", Level::Warn, "x", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(log::parse_filter(c.spec, Level::Info).enabled(c.level, c.target), c.passes)
        << c.spec << " / " << c.target;
  }
}

// The level is padded to five characters and the target follows it. Each extra line of the message
// is indented four spaces. With colour on, an ANSI escape is added while the level name stays.
TEST(LogLine, HasTheFixedLayout) {
  const auto time = std::chrono::system_clock::from_time_t(1714550400);  // 2024-05-01 08:00:00 UTC
  EXPECT_EQ(log::format_line(time, Level::Info, log::kApp, "scrivlane 启动", false),
            "[2024-05-01T08:00:00Z INFO  scrivlane_app_lib] scrivlane 启动\n");
  EXPECT_EQ(log::format_line(time, Level::Warn, log::kAgent, "a\nb", false),
            "[2024-05-01T08:00:00Z WARN  scrivlane_app_lib::agent] a\n    b\n");
  EXPECT_EQ(log::format_line(time, Level::Error, "t", "m", false), "[2024-05-01T08:00:00Z ERROR t] m\n");
  const std::string coloured = log::format_line(time, Level::Debug, "t", "m", true);
  EXPECT_NE(coloured.find("\x1b["), std::string::npos);
  EXPECT_NE(coloured.find("DEBUG"), std::string::npos);
}

// Missing parent folders of the log file are created. With no filter variable, Info passes and
// Debug is dropped. A second start truncates the file rather than appending.
TEST(Logger, WritesANewFileEachStart) {
  testing::TempDir dir;
  const EnvVar state("XDG_STATE_HOME", (dir.path / "deep/state").string());
  const EnvVar filter(log::kFilterVariable, std::nullopt);
  const EnvVar style(log::kStyleVariable, std::nullopt);
  const auto file = dir.path / "deep/state/com.scrivlane.desktop/scrivlane.log";
  {
    auto logger = log::start_logger();
    logger->write(Level::Info, log::kApp, "first run");
    logger->write(Level::Debug, log::kApp, "hidden");
  }
  // The file is read only after the first logger's scope has closed.
  EXPECT_NE(read_file(file).find("INFO  scrivlane_app_lib] first run\n"), std::string::npos);
  EXPECT_EQ(read_file(file).find("hidden"), std::string::npos);
  {
    auto logger = log::start_logger();
    logger->write(Level::Error, log::kVault, "second run");
  }
  const std::string second = read_file(file);
  EXPECT_EQ(second.find("first run"), std::string::npos);
  EXPECT_NE(second.find("ERROR scrivlane_app_lib::vault] second run\n"), std::string::npos);
}

// A regular file stands where the state folder must go, so the folder cannot be created.
// start_logger still returns a logger. With no filter variable, it passes Error but not Warn, yet
// the filter variable still raises its level.
TEST(Logger, FallsBackToStandardErrorWhenTheFolderCannotBeMade) {
  testing::TempDir dir;
  std::ofstream(dir.path / "blocked") << "a file where the folder should be";
  const EnvVar state("XDG_STATE_HOME", (dir.path / "blocked").string());
  const EnvVar style(log::kStyleVariable, std::nullopt);
  {
    const EnvVar filter(log::kFilterVariable, std::nullopt);
    auto logger = log::start_logger();
    EXPECT_TRUE(logger->enabled(Level::Error, log::kApp));
    EXPECT_FALSE(logger->enabled(Level::Warn, log::kApp));
  }
  {
    const EnvVar filter(log::kFilterVariable, "debug");
    auto logger = log::start_logger();
    EXPECT_TRUE(logger->enabled(Level::Debug, log::kApp));
  }
  // The blocking file is left in place, not replaced by a folder.
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.path / "blocked"));
}

// Before install, the global enabled() is false even for Error. The first install succeeds and
// routes log::info to the file, and any later install is refused.
TEST(Logger, OnlyOneCanBeInstalled) {
  testing::TempDir dir;
  // The state folder is the temp folder itself, so the log lands directly in its app subfolder.
  const EnvVar state("XDG_STATE_HOME", dir.path.string());
  EXPECT_FALSE(log::enabled(Level::Error, log::kApp));
  ASSERT_TRUE(log::install(log::start_logger()));
  log::info(log::kApp, "installed");
  EXPECT_TRUE(log::enabled(Level::Info, log::kApp));
  EXPECT_NE(read_file(dir.path / "com.scrivlane.desktop/scrivlane.log").find("] installed\n"), std::string::npos);
  EXPECT_FALSE(log::install(log::start_logger()));
}

}  // namespace
}  // namespace scrivlane
