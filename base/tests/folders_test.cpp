/*
 * Checks that the app data and log folders are built from the XDG data and state variables,
 * falling back to HOME and then to the user database. Each case also shows that unset, empty or
 * relative XDG values fall back to the folders under HOME.
 */
#include "base/folders.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include "tests/support/env_var.h"

namespace scrivlane {
namespace {

using testing::EnvVar;

TEST(Folders, FollowHomeAndTheXdgVariables) {
  const struct {
    std::optional<std::string> data_home, state_home;
    std::string app_data, log;
  } cases[] = {
      {"/xdg/data", "/xdg/state", "/xdg/data/com.scrivlane.desktop", "/xdg/state/com.scrivlane.desktop"},
      {std::nullopt, std::nullopt, "/h/.local/share/com.scrivlane.desktop", "/h/.local/state/com.scrivlane.desktop"},
      // Empty and relative values are not usable base folders.
      {"", "relative/state", "/h/.local/share/com.scrivlane.desktop", "/h/.local/state/com.scrivlane.desktop"},
  };
  // HOME is set once for every case, so each fallback path below starts at "/h".
  const EnvVar home("HOME", "/h");
  for (const auto& c : cases) {
    const EnvVar data("XDG_DATA_HOME", c.data_home);
    const EnvVar state("XDG_STATE_HOME", c.state_home);
    EXPECT_EQ(app_data_dir().value(), c.app_data);
    EXPECT_EQ(log_dir().value(), c.log);
  }
}

// With HOME empty, home_dir() must take the home folder from the password entry of the current
// user id.
TEST(Folders, AnEmptyHomeFallsBackToTheUserDatabase) {
  const EnvVar home("HOME", "");
  const EnvVar data("XDG_DATA_HOME", std::nullopt);
  const passwd* entry = ::getpwuid(::getuid());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(home_dir().value(), entry->pw_dir);
  EXPECT_EQ(app_data_dir().value(), std::filesystem::path(entry->pw_dir) / ".local/share/com.scrivlane.desktop");
}

}  // namespace
}  // namespace scrivlane
