#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/shared.h"

namespace scrivlane::network {

// The anonymous installation id: made once per installation, kept in `anon_id` in the
// application-data folder, and held for the rest of the process by the first load that succeeds.
using AnonIdCache = Shared<std::optional<std::string>>;

inline constexpr const char* kAnonIdFile = "anon_id";

// The cached id; else the file's text without white space at either end, when that leaves any;
// else a new id, written to the file directly (a failed write leaves the id in use for this process
// only). A symbolic link at the file's name is neither read nor written through: it is replaced. None when the application-data folder cannot be resolved. Two first loads that overlap
// may each make an id; each answers its own and the first to finish is the one kept.
std::optional<std::string> load_anon_id(AnonIdCache& cache);

// The SHA-256 digest of `seed` as 64 lowercase hexadecimal digits.
std::string anon_id_from_seed(std::string_view seed);

// `text` without Unicode white space at either end.
std::string trim_unicode_space(std::string_view text);

}  // namespace scrivlane::network
