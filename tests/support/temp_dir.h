#pragma once

#include <filesystem>

namespace scrivlane::testing {

// A fresh folder under the system temporary folder, removed with everything in it on destruction.
struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::filesystem::path path;
};

}  // namespace scrivlane::testing
