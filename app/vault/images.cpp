/*
 * Maps image kinds between file extensions, declared MIME types and data-URL types through one
 * table, checks decoded bytes against each kind's leading signature, and converts base64 in both
 * directions. store_image ties these together: it makes sure the root exists, opens it as a
 * handle, reaches or creates the images folder beneath it, claims a fresh timestamped name there
 * and writes the bytes atomically relative to that folder's handle. A failed write releases the
 * claim before the error is returned.
 */
#include "app/vault/images.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "app/vault/command_support.h"
#include "app/vault/handles.h"
#include "app/vault/names.h"
#include "base/ascii.h"
#include "base/atomic_write.h"
#include "base/log.h"
#include "base/utc8_time.h"

namespace scrivlane::vault {
namespace fs = std::filesystem;
namespace {

// One row per kind; the two-slot arrays are padded with empty strings when a kind has a single
// spelling.
struct ImageKind {
  std::string_view kind;
  std::array<std::string_view, 2> extensions;
  std::array<std::string_view, 2> declared;
  std::string_view type;
};

// "jpg" accepts two extensions and two declared types, but data URLs always get "image/jpeg".
constexpr ImageKind kKinds[] = {
    {"png", {"png", ""}, {"image/png", ""}, "image/png"},
    {"jpg", {"jpg", "jpeg"}, {"image/jpeg", "image/jpg"}, "image/jpeg"},
    {"gif", {"gif", ""}, {"image/gif", ""}, "image/gif"},
    {"webp", {"webp", ""}, {"image/webp", ""}, "image/webp"},
    {"svg", {"svg", ""}, {"image/svg+xml", ""}, "image/svg+xml"},
};

bool contains(const std::array<std::string_view, 2>& list, std::string_view value) {
  // Empty values never match, so the padding slots cannot be hit by an empty extension or type.
  return !value.empty() && std::find(list.begin(), list.end(), value) != list.end();
}

int base64_value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  // Everything outside the standard alphabet is -1, including the '-' and '_' of URL-safe base64,
  // so such text fails to decode.
  return -1;
}

// The byte as the character of that code, in UTF-8.
std::string byte_as_character(unsigned char c) {
  if (c < 0x80) return std::string(1, static_cast<char>(c));
  // Bytes from 0x80 up become the two-byte UTF-8 form of U+0080 to U+00FF, so the error message
  // stays valid UTF-8; 0xE9 becomes C3 A9.
  return {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
}

NameSequence image_names(std::string stamp, std::string kind) {
  return [stamp = std::move(stamp), kind = std::move(kind)](unsigned n) {
    // n == 1 gives "paste-{stamp}.{kind}"; n == 2 gives "paste-{stamp}-2.{kind}".
    return "paste-" + stamp + (n == 1 ? "" : "-" + std::to_string(n)) + "." + kind;
  };
}

}  // namespace

std::string_view image_kind(const fs::path& path) {
  const std::string name = path.filename().native();
  const std::size_t dot = name.rfind('.');
  // A name such as ".png" has no extension.
  if (dot == std::string::npos || dot == 0) return {};
  // Lowercased, so "PHOTO.JPEG" yields "jpg".
  const std::string extension = ascii_lower(std::string_view(name).substr(dot + 1));
  for (const ImageKind& k : kKinds) {
    if (contains(k.extensions, extension)) return k.kind;
  }
  return {};
}

std::string_view image_kind_of_type(std::string_view mime) {
  for (const ImageKind& k : kKinds) {
    if (contains(k.declared, mime)) return k.kind;
  }
  return {};
}

std::string_view image_type(std::string_view kind) {
  for (const ImageKind& k : kKinds) {
    if (k.kind == kind) return k.type;
  }
  return {};
}

bool image_matches_kind(std::string_view bytes, std::string_view kind) {
  if (kind == "png") return bytes.starts_with("\x89PNG");
  if (kind == "jpg") return bytes.starts_with("\xFF\xD8\xFF");
  if (kind == "gif") return bytes.starts_with("GIF8");
  // The size check comes first, so the four bytes at offset 8 are always there to compare.
  if (kind == "webp") return bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP";
  // Ill-formed UTF-8 cannot form "<svg", so the bytes are searched as they are.
  if (kind == "svg") return ascii_lower(bytes.substr(0, 1024)).find("<svg") != std::string::npos;
  // The svg check only lowercases and searches the first 1024 bytes, so "<SVG" matches but a root
  // tag that starts later does not.
  return false;
}

std::string image_stamp(std::int64_t unix_seconds) {
  const Utc8Time t = utc8_time(unix_seconds);
  char out[64];
  // Every field is zero-padded to its width, which gives the fixed form "YYYYMMDD-HHMMSS".
  std::snprintf(out, sizeof out, "%04d%02u%02u-%02u%02u%02u", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return out;
}

Result<std::string, std::string> decode_base64(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3 + 3);
  std::uint32_t bits = 0;
  int held = 0;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // Everything after the first '=' is ignored, even non-padding characters.
    if (c == '=') break;
    const int value = base64_value(c);
    if (value < 0) return Err{"无效 base64 字符: " + byte_as_character(c)};
    // Unsigned shifts silently drop old high bits; only the low held + 8 bits are read. "TWE"
    // gives 18 bits, two bytes "Ma", and the last 2 bits are dropped.
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out.push_back(static_cast<char>((bits >> held) & 0xFF));
    }
  }
  return out;
}

std::string encode_base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four characters for every three bytes or part of three, padding included.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                            static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                            static_cast<unsigned char>(bytes[i + 2]);
    // The 24 bits of three bytes are split into four 6-bit indices, highest first.
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(kAlphabet[(n >> shift) & 63]);
  }
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (rest == 2) n |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out.push_back(kAlphabet[(n >> 18) & 63]);
    out.push_back(kAlphabet[(n >> 12) & 63]);
    // One trailing byte gives two characters and "==", and two trailing bytes give three
    // characters and "="; "M" encodes as "TQ==".
    out.push_back(rest == 2 ? kAlphabet[(n >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

Result<std::string, VaultError> store_image(const fs::path& root_path, std::string_view bytes, std::string_view kind,
                                            std::int64_t unix_seconds) {
  // Setup failures carry only the system message, as ReadDir errors.
  const auto read_dir_error = [](std::error_code error) { return Err{VaultError{VaultError::Kind::ReadDir, error.message()}}; };
  // Creates the root and its missing parents before it is opened.
  if (const std::error_code error = create_folders(root_path)) return read_dir_error(error);
  const auto root = open_root_at(root_path);
  if (!root) return read_dir_error(root.error());
  // Beneath the root: an images folder that is a link to elsewhere is refused, not written through.
  const auto folder = open_folder(*root, "images", true);
  // EXDEV or ELOOP means the images folder leads outside the root, which is reported as an Adopt
  // error, not a read failure.
  if (!folder && leads_outside(folder.error())) {
    return Err{VaultError{VaultError::Kind::Adopt, outside_root(root_path / "images")}};
  }
  if (!folder) return read_dir_error(folder.error());
  // Claimed exclusively, so that two images stored in the same second never replace each other.
  const Claim claim = claim_path(*folder, image_names(image_stamp(unix_seconds), std::string(kind)), std::nullopt);
  const std::error_code error =
      claim.reserved ? write_atomic_at(folder->fd.get(), claim.path.filename().native(), bytes) : claim.error;
  if (error) {
    release_claim(*folder, claim);
    return Err{VaultError{VaultError::Kind::Adopt, "图片写入失败: " + error.message()}};
  }
  log::info(log::kVault, "保存图片: " + path_text(claim.path) + " (" + std::to_string(bytes.size()) + " bytes)");
  // The reply always uses "/" and is relative to the root, whatever the claimed full path.
  return "images/" + path_text(claim.path.filename());
}

}  // namespace scrivlane::vault
