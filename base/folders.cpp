/*
 * Works out per-user folder paths for app data and logs, without creating anything. home_dir takes
 * HOME when it is set and not empty, else asks the user database about the real user id.
 * platform_dir builds on it: on macOS it returns ~/Library/<sub>/<bundle id>, elsewhere an XDG
 * base folder plus the bundle id. A failure to find home passes up unchanged as the string error.
 */
#include "base/folders.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace scrivlane {
namespace {

using PathResult = Result<std::filesystem::path, std::string>;

// An XDG base folder: the variable when it holds an absolute path, else `fallback` under home.
[[maybe_unused]] PathResult xdg_dir(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  // A relative or empty value is ignored and the fallback under home is used instead.
  if (value != nullptr && value[0] == '/') return std::filesystem::path(value);
  auto home = home_dir();
  if (!home) return home;
  return *home / fallback;
}

// The platform's folder for one kind of per-user data.
PathResult platform_dir([[maybe_unused]] const char* xdg_variable, [[maybe_unused]] const char* xdg_fallback,
                        [[maybe_unused]] const char* library_sub) {
#ifdef __APPLE__
  auto home = home_dir();
  if (!home) return home;
  return *home / "Library" / library_sub / kBundleId;
#else
  auto base = xdg_dir(xdg_variable, xdg_fallback);
  if (!base) return base;
  return *base / kBundleId;
#endif
}

}  // namespace

PathResult home_dir() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return std::filesystem::path(home);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system sets no limit; a 16384-byte buffer is used then.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r can return 0 with `found` null when the user has no entry, so both are checked, and
  // an empty pw_dir also counts as no home.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] != '\0') {
    return std::filesystem::path(found->pw_dir);
  }
  return Err{std::string(kUnknownPath)};
}

PathResult app_data_dir() {
  return platform_dir("XDG_DATA_HOME", ".local/share", "Application Support");
}

PathResult log_dir() {
  return platform_dir("XDG_STATE_HOME", ".local/state", "Logs");
}

}  // namespace scrivlane
