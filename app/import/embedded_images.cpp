/*
 * Rewrites Markdown picture links whose destination is a data URL. Each URL is decoded, checked
 * and stored under root through vault, and its link is pointed at the stored path; a picture that
 * cannot be stored is reduced to its bracket text. store_embedded_images finds each "](data:" and
 * confirms a preceding "![" with opening_bracket and escaped. It stores the data with
 * store_data_url and uses past_link_end to skip the rest of a link it drops. A map keyed by URL
 * text makes a repeated picture be stored, or fail, only once.
 */
#include "app/import/embedded_images.h"

#include <map>
#include <optional>

#include "app/vault/images.h"
#include "base/log.h"
#include "base/result.h"

namespace scrivlane::imports {
namespace {

bool escaped(std::string_view text, std::size_t at, std::size_t floor) {
  // Counts the run of backslashes just before `at`, never below `floor`; an odd count escapes the
  // character. For example, with two backslashes before "[", that "[" is not escaped.
  std::size_t backslashes = 0;
  while (at > floor + backslashes && text[at - 1 - backslashes] == '\\') ++backslashes;
  return backslashes % 2 == 1;
}

// The "[" that opens the bracket closing at `close`, not looking before `floor`.
std::optional<std::size_t> opening_bracket(std::string_view text, std::size_t close, std::size_t floor) {
  int depth = 0;
  // Walks backward from `close` itself down to `floor`: each "]" deepens and each "[" closes,
  // skipping escaped ones. In "![a [b]](data:" the count goes 1, 2, 1, 0, so the first "[" is
  // returned.
  for (std::size_t at = close + 1; at-- > floor;) {
    if ((text[at] != '[' && text[at] != ']') || escaped(text, at, floor)) continue;
    depth += text[at] == ']' ? 1 : -1;
    if (depth == 0) return at;
  }
  return std::nullopt;
}

// Past the ")" that ends a link destination ending at `end`, with an optional "title".
std::size_t past_link_end(std::string_view text, std::size_t end) {
  if (end + 1 < text.size() && text[end] == ' ' && text[end + 1] == '"') {
    // The title runs to the first unescaped quote; the ")" after it is consumed only if present.
    std::size_t quote = end + 2;
    while (quote < text.size() && (text[quote] != '"' || escaped(text, quote, end))) ++quote;
    end = quote + 1;
  }
  return end < text.size() && text[end] == ')' ? end + 1 : end;
}

Result<std::string, std::string> store_data_url(const std::filesystem::path& root, std::string_view url,
                                                std::int64_t unix_seconds) {
  constexpr std::string_view kBase64 = ";base64,";
  const std::size_t marker = url.find(kBase64);
  if (marker == std::string_view::npos) return Err{std::string("不是 base64 数据")};
  // The caller's URL always starts with "data:" (5 characters), so the type is everything from
  // there up to ";base64,".
  const std::string_view mime = url.substr(5, marker - 5);
  const std::string_view kind = vault::image_kind_of_type(mime);
  if (kind.empty()) return Err{"不支持的图片类型: " + std::string(mime)};
  const std::string_view payload = url.substr(marker + kBase64.size());
  // n base64 characters decode to at most n/4*3 bytes (24 characters give at most 18), so an
  // oversized payload is refused before any decoding; the exact size is checked again after
  // decoding.
  if (payload.size() / 4 * 3 > vault::kImageCap + 3) return Err{std::string("图片超过 16 MB 上限")};
  auto bytes = vault::decode_base64(payload);
  if (!bytes) return Err{std::move(bytes).error()};
  if (bytes->size() > vault::kImageCap) return Err{std::string("图片超过 16 MB 上限")};
  if (!vault::image_matches_kind(*bytes, kind)) return Err{"图片内容与类型不符: " + std::string(mime)};
  auto stored = vault::store_image(root, *bytes, kind, unix_seconds);
  if (!stored) return Err{vault::message(stored.error())};
  return std::move(*stored);
}

}  // namespace

std::string store_embedded_images(const std::filesystem::path& root, std::string_view markdown,
                                  std::int64_t unix_seconds) {
  constexpr std::string_view kStart = "](data:";
  // Keys are views into `markdown`, which outlives the map; a nullopt entry records a failure, so
  // the same bad URL is neither stored again nor logged twice.
  std::map<std::string_view, std::optional<std::string>, std::less<>> stored;  // by data URL
  std::string out;
  std::size_t copied = 0;
  for (std::size_t at = markdown.find(kStart); at != std::string_view::npos; at = markdown.find(kStart, at + 1)) {
    const std::size_t url_start = at + 2;
    // The URL ends at the first space, ")" or newline, or at the end of the text.
    const std::size_t url_end = std::min(markdown.find_first_of(" )\n", url_start), markdown.size());
    // The floor keeps the bracket search out of text already copied; the `*open == copied` test
    // also keeps `*open - 1` from reading before that floor, or before the start.
    const auto open = opening_bracket(markdown, at, copied);
    if (!open || *open == copied || markdown[*open - 1] != '!') continue;  // a link, not a picture
    const std::string_view url = markdown.substr(url_start, url_end - url_start);
    auto found = stored.find(url);
    if (found == stored.end()) {
      auto path = store_data_url(root, url, unix_seconds);
      if (!path) log::warn(log::kApp, "文档内图片未保存: " + path.error());
      found = stored.emplace(url, path ? std::optional(std::move(*path)) : std::nullopt).first;
    }
    if (found->second) {
      // Only the URL is replaced; any title and the ")" are copied on a later pass.
      out.append(markdown.substr(copied, url_start - copied)).append(*found->second);
      copied = url_end;
    } else {
      // Drops "![", keeps the description, and skips the destination:
      // "![chart](data:image/x-wmf;base64,AAAA)" becomes "chart".
      out.append(markdown.substr(copied, *open - 1 - copied)).append(markdown.substr(*open + 1, at - *open - 1));
      copied = past_link_end(markdown, url_end);
    }
    // The loop's `at + 1` then resumes the search exactly at `copied`.
    at = copied - 1;
  }
  out.append(markdown.substr(copied));
  return out;
}

}  // namespace scrivlane::imports
