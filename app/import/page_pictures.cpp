/*
 * Scans HTML text for img tags and finds each tag's src value with a small attribute tokenizer.
 * When that value names a file under the page's folder, the file is read, checked and spliced in
 * as a data URL in place of the address. Text between replaced values is copied through by
 * offsets, so nothing else in the page changes.
 */
#include "app/import/page_pictures.h"

#include <optional>

#include "app/import/outside_file.h"
#include "app/vault/images.h"
#include "base/ascii.h"
#include "base/log.h"

namespace scrivlane::imports {
namespace fs = std::filesystem;
namespace {

bool is_html_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The address as a path: "&amp;" and percent escapes decoded, query and fragment dropped.
std::string address_path(std::string_view value) {
  std::string text;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // Only the "&amp;" entity is decoded, and other entities stay as written: "a&amp;b.png" gives
    // "a&b.png".
    if (value.substr(i).starts_with("&amp;")) {
      text += '&';
      i += 4;
    } else {
      text += value[i];
    }
  }
  // The query and fragment are cut after entity decoding but before percent decoding, so an
  // encoded "%3F" stays part of the name.
  text = text.substr(0, text.find_first_of("?#"));
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A '%' not followed by two hex digits is kept literally, so "100%.png" stays as it is.
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The file a relative address names inside the folder; none for a scheme, an absolute path or one
// that climbs out.
std::optional<fs::path> file_beside(std::string_view value, const fs::path& folder) {
  const std::size_t colon = value.find(':'), slash = value.find('/');
  if (value.empty() || value.front() == '/' || value.front() == '\\' || value.front() == '#' ||
      (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash))) {
    return std::nullopt;
  }
  const std::string decoded = address_path(value);
  // A value that decodes to nothing, such as "?x", is refused, as is one with a decoded "%00".
  if (decoded.empty() || decoded.find('\0') != std::string::npos) return std::nullopt;
  const fs::path relative = fs::path(decoded).lexically_normal();
  // lexically_normal folds climbs together, so any path that leaves the folder starts with ".."
  // here. "media/../pic.png" becomes "pic.png" and is kept, while "a/../../b" becomes "../b" and
  // is refused.
  if (relative.empty() || relative.is_absolute() || *relative.begin() == "..") return std::nullopt;
  return folder / relative;
}

// The picture as a data URL, or why not.
std::optional<std::string> data_url(const fs::path& file, std::string& reason) {
  // The kind comes from the extension alone, before any bytes are read.
  const std::string_view kind = vault::image_kind(file);
  if (kind.empty()) {
    reason = "不支持的图片类型";
    return std::nullopt;
  }
  // The read is capped at vault::kImageCap and runs under the outside deadline.
  auto bytes = read_outside(file, vault::kImageCap);
  if (!bytes) {
    reason = outside_error_text(bytes.error());
    return std::nullopt;
  }
  // The bytes must match the kind the extension claims, or the address stays.
  if (!vault::image_matches_kind(*bytes, kind)) {
    reason = "文件头与扩展名不符";
    return std::nullopt;
  }
  return "data:" + std::string(vault::image_type(kind)) + ";base64," + vault::encode_base64(*bytes);
}

// Where the value of the tag's src attribute lies: [start, end) within the page.
std::optional<std::pair<std::size_t, std::size_t>> src_value(std::string_view html, std::size_t tag_start, std::size_t& tag_end) {
  std::optional<std::pair<std::size_t, std::size_t>> found;
  std::size_t i = tag_start;
  // Walks attribute by attribute until a '>' that is outside any quoted value: the quoted branch
  // jumps past its closing quote.
  while (i < html.size() && html[i] != '>') {
    while (i < html.size() && (is_html_space(html[i]) || html[i] == '/')) ++i;
    const std::size_t name_start = i;
    while (i < html.size() && !is_html_space(html[i]) && html[i] != '=' && html[i] != '>' && html[i] != '/') ++i;
    const std::string name = ascii_lower(html.substr(name_start, i - name_start));
    while (i < html.size() && is_html_space(html[i])) ++i;
    // An attribute without '=' (a bare name such as "async") has no value, and scanning moves on
    // to the next one.
    if (i >= html.size() || html[i] != '=') {
      if (i == name_start && i < html.size() && html[i] != '>') ++i;
      continue;
    }
    ++i;
    while (i < html.size() && is_html_space(html[i])) ++i;
    std::size_t start = i, end;
    if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
      const char quote = html[i];
      start = i + 1;
      // An unclosed quote runs the value to the end of the page.
      end = std::min(html.find(quote, start), html.size());
      i = std::min(end + 1, html.size());
    } else {
      while (i < html.size() && !is_html_space(html[i]) && html[i] != '>') ++i;
      end = i;
    }
    // A repeated src is ignored, and only the first one counts.
    if (name == "src" && !found) found = std::pair(start, end);
  }
  // tag_end lies at the closing '>' or at the end of the page, and the caller resumes scanning
  // there.
  tag_end = i;
  return found;
}

}  // namespace

std::string html_with_pictures_beside(std::string_view html, const fs::path& folder) {
  std::string out;
  std::size_t copied = 0;
  for (std::size_t at = 0; (at = html.find('<', at)) != std::string_view::npos;) {
    // "<img" is four characters, so name_end is the one after them. It must be whitespace or '/',
    // which rejects "<image", and also "<img>" since that tag has no attributes.
    const std::size_t name_end = at + 4;
    if (name_end >= html.size() || ascii_lower(html.substr(at + 1, 3)) != "img" ||
        !(is_html_space(html[name_end]) || html[name_end] == '/')) {
      ++at;
      continue;
    }
    std::size_t tag_end = name_end;
    const auto value = src_value(html, name_end, tag_end);
    // Scanning resumes after the tag whether or not it was used, so its attribute text is never
    // read as tags.
    at = tag_end;
    if (!value) continue;
    const std::string_view address = html.substr(value->first, value->second - value->first);
    const auto file = file_beside(address, folder);
    if (!file) continue;
    std::string reason;
    const auto url = data_url(*file, reason);
    if (!url) {
      // The page keeps the original address for this picture.
      log::warn(log::kApp, "网页旁的图片未收进 " + std::string(address) + ": " + reason);
      continue;
    }
    // Copies from the last splice up to the value's start, then the URL. The quotes stay because
    // the value's range excludes them.
    out.append(html.substr(copied, value->first - copied)).append(*url);
    copied = value->second;
  }
  // No value can start at offset 0, since "<img " precedes it, so 0 means nothing was replaced and
  // the page is returned as it is.
  if (copied == 0) return std::string(html);
  out.append(html.substr(copied));
  return out;
}

}  // namespace scrivlane::imports
