#include "app/network/anon_id.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "base/atomic_write.h"
#include "base/file.h"
#include "base/folders.h"
#include "base/sha256.h"
#include "base/utf8.h"

namespace scrivlane::network {
namespace {

// More than any id this program writes; a larger file is not an id and is replaced.
constexpr std::size_t kMaxIdFile = 64 * 1024;

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// A link at the name is no id: its target could be any file of the user's, and the id is sent out.
std::string read_id(const std::filesystem::path& file) {
  const UniqueFd fd = open_file(file, kReadFlags | O_NOFOLLOW);
  if (!fd) return {};
  auto text = read_regular_file(fd.get(), kMaxIdFile);
  if (!text || !is_valid_utf8(*text)) return {};
  return trim_unicode_space(*text);
}

// Nanoseconds since the epoch and the process id: distinct per installation in practice.
std::string new_seed() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  return std::to_string(nanoseconds > 0 ? nanoseconds : 0) + "-" + std::to_string(::getpid());
}

// Renamed into place: a link at the name is replaced by the file, never written through.
void store_id(const std::filesystem::path& dir, const std::string& id) {
  std::error_code ignored;
  std::filesystem::create_directories(dir, ignored);
  write_atomic(dir / kAnonIdFile, id);
}

}  // namespace

std::string trim_unicode_space(std::string_view text) {
  const std::u32string points = decode_utf8(text);
  std::size_t begin = 0;
  std::size_t end = points.size();
  while (begin < end && is_unicode_space(points[begin])) ++begin;
  while (end > begin && is_unicode_space(points[end - 1])) --end;
  std::string out;
  for (std::size_t i = begin; i < end; ++i) append_utf8(out, points[i]);
  return out;
}

std::string anon_id_from_seed(std::string_view seed) {
  return sha256_hex(seed);
}

std::optional<std::string> load_anon_id(AnonIdCache& cache) {
  if (auto cached = cache.lock(); cached->has_value()) return **cached;
  const auto dir = app_data_dir();
  if (!dir) return std::nullopt;
  std::string id = read_id(*dir / kAnonIdFile);
  if (id.empty()) {
    id = anon_id_from_seed(new_seed());
    store_id(*dir, id);
  }
  if (auto cached = cache.lock(); !cached->has_value()) *cached = id;
  return id;
}

}  // namespace scrivlane::network
