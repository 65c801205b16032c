#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/vault/vault_error.h"
#include "base/result.h"

namespace scrivlane::vault {

// The largest image the workspace stores or hands out: 16 MiB.
inline constexpr std::size_t kImageCap = 16u << 20;

// The image kind of a path by its extension, any case ("png", "jpg", "gif", "webp", "svg"), or empty.
std::string_view image_kind(const std::filesystem::path& path);
// The kind of a declared type ("image/jpeg" -> "jpg"), compared exactly, or empty.
std::string_view image_kind_of_type(std::string_view mime);
// The type a kind has in data URLs ("jpg" -> "image/jpeg").
std::string_view image_type(std::string_view kind);
// Whether the bytes begin the way files of that kind do; an unknown kind matches nothing.
bool image_matches_kind(std::string_view bytes, std::string_view kind);

// "YYYYMMDD-HHMMSS" of a moment at the fixed offset UTC+8.
std::string image_stamp(std::int64_t unix_seconds);

// Standard base64 as pasted images carry it: decoding stops at the first "=", missing padding is
// accepted and left-over bits are dropped. Fails with "无效 base64 字符: {}" naming the character.
Result<std::string, std::string> decode_base64(std::string_view text);
std::string encode_base64(std::string_view bytes);

// Stores an image as root/images/paste-{stamp}.{kind} (then -2, -3, ... on collisions), claiming
// the name exclusively, and answers its path relative to the root: "images/paste-….png". The root
// is created when missing; the images folder is reached beneath it, never through a link outside.
Result<std::string, VaultError> store_image(const std::filesystem::path& root, std::string_view bytes,
                                            std::string_view kind, std::int64_t unix_seconds);

}  // namespace scrivlane::vault
