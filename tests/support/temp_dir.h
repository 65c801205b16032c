#pragma once

#include <filesystem>

namespace scrivlane::testing {

// A fresh folder under `parent` (the system temporary folder unless given), removed with everything
// in it on destruction.
struct TempDir {
  TempDir();
  explicit TempDir(const std::filesystem::path& parent);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::filesystem::path path;
};

// The test's own temporary HOME, which test_main sets up.
std::filesystem::path home();

}  // namespace scrivlane::testing
