/*
 * Helpers that read or write a whole file as raw bytes.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace scrivlane::testing {

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  // The default open mode truncates, so afterwards the file holds only `bytes`.
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace scrivlane::testing
