/*
 * Creates a uniquely named folder with mkdtemp, removes it recursively on destruction, and reads
 * HOME for home().
 */
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace scrivlane::testing {

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path()) {}

TempDir::TempDir(const std::filesystem::path& parent) {
  // mkdtemp overwrites the XXXXXX in place, so pattern then names the folder it created.
  std::string pattern = (parent / "scrivlane-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path = pattern;
}

TempDir::~TempDir() {
  // Errors are swallowed so that the destructor never throws.
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

std::filesystem::path home() {
  const char* home = std::getenv("HOME");
  if (home == nullptr) throw std::runtime_error("no HOME");
  return home;
}

}  // namespace scrivlane::testing
