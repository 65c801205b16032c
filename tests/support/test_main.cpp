// Every test binary runs with a private HOME and XDG folders, so no test can touch the user's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/temp_dir.h"

int main(int argc, char** argv) {
  scrivlane::testing::TempDir home;
  const auto set = [&](const char* name, const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    ::setenv(name, dir.c_str(), 1);
  };
  set("HOME", home.path);
  set("XDG_DATA_HOME", home.path / ".local/share");
  set("XDG_STATE_HOME", home.path / ".local/state");
  set("XDG_CONFIG_HOME", home.path / ".config");
  set("XDG_CACHE_HOME", home.path / ".cache");
  set("XDG_DOCUMENTS_DIR", home.path / "Documents");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
