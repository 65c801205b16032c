/*
 * Parses a URL with a state machine over the input's code points. parse cleans the text, then
 * hands Parser::step one code point at a time, ending with an end-of-input marker, and step
 * dispatches on the current state. A state may step the pointer back so the next state rereads the
 * same code point, or reset it to reread the whole input. Text is collected in buffer until a
 * delimiter shows what it was. The path is kept as segments and joined at the end, and the URL is
 * then serialised into href; a base fills in whatever a relative reference leaves out.
 */
#include <cstddef>
#include <vector>

#include "base/utf8.h"
#include "url/host.h"
#include "url/percent_encode.h"
#include "url/serialize.h"
#include "url/url.h"

namespace scrivlane::url {

namespace {

// Lies outside Unicode, so no decoded code point equals it; at() returns it for any position
// outside the input.
constexpr char32_t kEof = 0xFFFFFFFF;

enum class State {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

bool is_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
char32_t to_lower(char32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// Accepts both ':' and '|', as in "C|"; only ':' is the normalised form.
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) { return is_windows_drive_letter(s) && s[1] == ':'; }

// Only a is lowered, so b must already be lower case, as every literal passed here is.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (to_lower(static_cast<unsigned char>(a[i])) != static_cast<unsigned char>(b[i])) return false;
  }
  return true;
}

bool is_single_dot(std::string_view s) { return s == "." || equals_ignoring_case(s, "%2e"); }

// Percent-encoded dots count as dots, so "%2E%2e" is a double dot.
bool is_double_dot(std::string_view s) {
  return s == ".." || equals_ignoring_case(s, ".%2e") || equals_ignoring_case(s, "%2e.") ||
         equals_ignoring_case(s, "%2e%2e");
}

// Expects a path that starts with '/': "/a/b" gives {"a", "b"}, "/" gives {""}, and an empty path
// gives no segments.
std::vector<std::string> split_path(std::string_view path) {
  std::vector<std::string> segments;
  if (path.empty()) return segments;
  path.remove_prefix(1);
  for (;;) {
    const std::size_t slash = path.find('/');
    segments.emplace_back(path.substr(0, slash));
    if (slash == std::string_view::npos) return segments;
    path.remove_prefix(slash + 1);
  }
}

// The inverse of split_path: no segments give an empty path.
std::string join_path(const std::vector<std::string>& segments) {
  std::string path;
  for (const std::string& segment : segments) path += "/" + segment;
  return path;
}

// Counts the bytes that are not UTF-8 continuation bytes, which equals the code-point length of
// text built by append_utf8.
std::size_t code_point_count(std::string_view utf8) {
  std::size_t count = 0;
  for (const char byte : utf8) count += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
  return count;
}

// Leading and trailing controls and spaces go, and so do tabs and newlines anywhere.
std::u32string clean_input(std::string_view input) {
  std::u32string text = decode_utf8(input);
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && text[first] <= 0x20) ++first;
  while (last > first && text[last - 1] <= 0x20) --last;
  std::u32string cleaned;
  cleaned.reserve(last - first);
  for (std::size_t i = first; i < last; ++i) {
    if (text[i] != '\t' && text[i] != '\n' && text[i] != '\r') cleaned.push_back(text[i]);
  }
  return cleaned;
}

// The basic URL parser's state machine, without state override (no setters here).
struct Parser {
  // The cleaned input; pointer indexes it by code point.
  std::u32string input;
  const Url* base = nullptr;
  Url url;
  std::vector<std::string> segments;  // the path while it is not opaque
  State state = State::SchemeStart;
  // Signed because states step it back and scheme() sets it to -1 ahead of the loop's increment.
  std::ptrdiff_t pointer = 0;
  // Text gathered by the current state; the path state keeps it already percent-encoded.
  std::string buffer;
  // Once an '@' has been seen, each later one is carried into the user information as "%40".
  bool at_sign_seen = false;
  // A ':' inside [...] belongs to an IPv6 address, not a port.
  bool inside_brackets = false;
  // Splits the user information at its first ':' into username and password.
  bool password_token_seen = false;

  char32_t at(std::ptrdiff_t i) const {
    return i >= 0 && static_cast<std::size_t>(i) < input.size() ? input[static_cast<std::size_t>(i)] : kEof;
  }
  char32_t next() const { return at(pointer + 1); }
  bool special() const { return is_special(url.scheme); }
  // A backslash separates segments only for special schemes.
  bool ends_segment(char32_t c) const { return c == '/' || (special() && c == '\\'); }
  bool ends_authority(char32_t c) const { return c == kEof || c == '?' || c == '#' || ends_segment(c); }

  // A Windows drive letter at position i, alone or followed by a path, query or fragment.
  bool starts_with_windows_drive_letter(std::ptrdiff_t i) const {
    // For example "C:/x" and "c|" match, while "C:x" does not.
    if (!is_alpha(at(i)) || (at(i + 1) != ':' && at(i + 1) != '|')) return false;
    const char32_t after = at(i + 2);
    return after == kEof || after == '/' || after == '\\' || after == '?' || after == '#';
  }

  void shorten_path() {
    // A lone drive letter in a file path is never removed, so ".." cannot climb above "C:".
    if (url.scheme == "file" && segments.size() == 1 && is_normalized_windows_drive_letter(segments[0])) return;
    if (!segments.empty()) segments.pop_back();
  }

  void copy_authority_from_base() {
    url.username = base->username;
    url.password = base->password;
    url.host = base->host;
    url.port = base->port;
  }

  // A reference without an authority: take the base's, and its path, query or both.
  void continue_from_base(char32_t c) {
    copy_authority_from_base();
    // The base path becomes the segments so the reference can extend or shorten it.
    segments = split_path(base->path);
    url.query = base->query;
    // With '?' the base's query is replaced; with '#' it is kept and only the fragment is new; at
    // the end of input the base's path and query both stay.
    if (c == '?') {
      start_query();
    } else if (c == '#') {
      start_fragment();
    } else if (c != kEof) {
      url.query.reset();
      // A drive letter starts a file path afresh.
      if (url.scheme == "file" && starts_with_windows_drive_letter(pointer)) segments.clear();
      else shorten_path();
      state = State::Path;
      --pointer;
    }
  }

  void start_query() {
    url.query.emplace();
    state = State::Query;
  }

  void start_fragment() {
    url.fragment.emplace();
    state = State::Fragment;
  }

  std::optional<UrlError> step(char32_t c);
  std::optional<UrlError> scheme(char32_t c);
  std::optional<UrlError> no_scheme(char32_t c);
  void relative(char32_t c);
  void relative_slash(char32_t c);
  std::optional<UrlError> authority(char32_t c);
  std::optional<UrlError> host(char32_t c);
  std::optional<UrlError> port(char32_t c);
  void file(char32_t c);
  void file_slash(char32_t c);
  std::optional<UrlError> file_host(char32_t c);
  void path_start(char32_t c);
  void path(char32_t c);
  void opaque_path(char32_t c);
};

// Each state either returns an error, which stops parsing, or updates state and pointer; stepping
// the pointer back hands the same code point to the next state.
std::optional<UrlError> Parser::step(char32_t c) {
  switch (state) {
    case State::SchemeStart:
      if (is_alpha(c)) {
        buffer.push_back(static_cast<char>(to_lower(c)));
        state = State::Scheme;
      } else {
        state = State::NoScheme;
        // Not a letter, so there is no scheme and the same code point starts a relative reference.
        --pointer;
      }
      return std::nullopt;
    case State::Scheme: return scheme(c);
    case State::NoScheme: return no_scheme(c);
    case State::SpecialRelativeOrAuthority:
      // Two slashes mean a new authority, and the pointer skips the second one.
      if (c == '/' && next() == '/') {
        state = State::SpecialAuthorityIgnoreSlashes;
        ++pointer;
      } else {
        state = State::Relative;
        --pointer;
      }
      return std::nullopt;
    case State::PathOrAuthority:
      // Reached after "scheme:/"; a second '/' starts an authority, and anything else belongs to
      // the path.
      if (c == '/') {
        state = State::Authority;
      } else {
        state = State::Path;
        --pointer;
      }
      return std::nullopt;
    case State::Relative: relative(c); return std::nullopt;
    case State::RelativeSlash: relative_slash(c); return std::nullopt;
    case State::SpecialAuthoritySlashes:
      // Moves on whether or not the two slashes are present, so missing slashes are tolerated.
      state = State::SpecialAuthorityIgnoreSlashes;
      if (c == '/' && next() == '/') ++pointer;
      else --pointer;
      return std::nullopt;
    case State::SpecialAuthorityIgnoreSlashes:
      // Skips any run of '/' and '\\' before the authority.
      if (c != '/' && c != '\\') {
        state = State::Authority;
        --pointer;
      }
      return std::nullopt;
    case State::Authority: return authority(c);
    case State::Host: return host(c);
    case State::Port: return port(c);
    case State::File: file(c); return std::nullopt;
    case State::FileSlash: file_slash(c); return std::nullopt;
    case State::FileHost: return file_host(c);
    case State::PathStart: path_start(c); return std::nullopt;
    case State::Path: path(c); return std::nullopt;
    case State::OpaquePath: opaque_path(c); return std::nullopt;
    case State::Query:
      if (c == '#') start_fragment();
      else if (c != kEof) append_percent_encoded(*url.query, c, special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
      return std::nullopt;
    case State::Fragment:
      if (c != kEof) append_percent_encoded(*url.fragment, c, EncodeSet::Fragment);
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<UrlError> Parser::scheme(char32_t c) {
  if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
    buffer.push_back(static_cast<char>(to_lower(c)));
    return std::nullopt;
  }
  if (c != ':') {
    // Not a scheme after all: read the whole input again as a relative reference.
    buffer.clear();
    state = State::NoScheme;
    // -1 so the loop's increment restarts at the first code point.
    pointer = -1;
    return std::nullopt;
  }
  url.scheme = std::move(buffer);
  buffer.clear();
  // file is tested first because it is special but has its own states; a special scheme equal to
  // the base's may be relative to it, as "http:foo" against an http base.
  if (url.scheme == "file") {
    state = State::File;
  } else if (special() && base != nullptr && base->scheme == url.scheme) {
    state = State::SpecialRelativeOrAuthority;
  } else if (special()) {
    state = State::SpecialAuthoritySlashes;
  } else if (next() == '/') {
    state = State::PathOrAuthority;
    ++pointer;
  } else {
    // Anything else, such as "mailto:x", has an opaque path copied as written apart from encoding.
    url.opaque_path = true;
    state = State::OpaquePath;
  }
  return std::nullopt;
}

std::optional<UrlError> Parser::no_scheme(char32_t c) {
  // A reference without a scheme needs a base, and a base with an opaque path accepts only a
  // fragment: "#x" against "mailto:a" gives "mailto:a#x".
  if (base == nullptr) return UrlError::RelativeUrlWithoutBase;
  if (base->opaque_path && c != '#') return UrlError::RelativeUrlWithCannotBeABaseBase;
  if (base->opaque_path) {
    url.scheme = base->scheme;
    url.path = base->path;
    url.opaque_path = true;
    url.query = base->query;
    start_fragment();
  } else {
    // File bases get their own relative rules, and that state rereads the code point.
    state = base->scheme == "file" ? State::File : State::Relative;
    --pointer;
  }
  return std::nullopt;
}

void Parser::relative(char32_t c) {
  // The scheme always comes from the base; a leading slash may still bring a new authority or an
  // absolute path.
  url.scheme = base->scheme;
  if (ends_segment(c)) {
    state = State::RelativeSlash;
    return;
  }
  continue_from_base(c);
}

void Parser::relative_slash(char32_t c) {
  if (special() && (c == '/' || c == '\\')) {
    state = State::SpecialAuthorityIgnoreSlashes;
  } else if (c == '/') {
    state = State::Authority;
  } else {
    // After one slash, anything but a second one makes the reference an absolute path on the
    // base's host.
    copy_authority_from_base();
    state = State::Path;
    --pointer;
  }
}

std::optional<UrlError> Parser::authority(char32_t c) {
  if (c == '@') {
    // Everything up to the last "@" is user information; earlier ones are part of it.
    if (at_sign_seen) buffer.insert(0, "%40");
    at_sign_seen = true;
    // Bytes rather than code points are encoded, which gives the same result because every
    // non-ASCII byte is in the set.
    for (const char byte : buffer) {
      if (byte == ':' && !password_token_seen) {
        password_token_seen = true;
        continue;
      }
      append_percent_encoded(password_token_seen ? url.password : url.username, std::string_view(&byte, 1),
                             EncodeSet::Userinfo);
    }
    buffer.clear();
  } else if (ends_authority(c)) {
    if (at_sign_seen && buffer.empty()) return UrlError::EmptyHost;
    // The buffer held the host and port, so stepping back over it and the delimiter lets Host read
    // them again: for "h:80/" the pointer moves back five and the increment lands on 'h'.
    pointer -= static_cast<std::ptrdiff_t>(code_point_count(buffer) + 1);
    buffer.clear();
    state = State::Host;
  } else {
    append_utf8(buffer, c);
  }
  return std::nullopt;
}

std::optional<UrlError> Parser::host(char32_t c) {
  const bool port_follows = c == ':' && !inside_brackets;
  if (!port_follows && !ends_authority(c)) {
    if (c == '[') inside_brackets = true;
    if (c == ']') inside_brackets = false;
    append_utf8(buffer, c);
    return std::nullopt;
  }
  if (buffer.empty() && (port_follows || special())) return UrlError::EmptyHost;
  auto parsed = parse_host(buffer, special());
  if (!parsed) return parsed.error();
  url.host = std::move(*parsed);
  buffer.clear();
  if (port_follows) {
    state = State::Port;
  } else {
    state = State::PathStart;
    --pointer;
  }
  return std::nullopt;
}

std::optional<UrlError> Parser::port(char32_t c) {
  if (is_digit(c)) {
    buffer.push_back(static_cast<char>(c));
    return std::nullopt;
  }
  if (!ends_authority(c)) return UrlError::InvalidPort;
  if (!buffer.empty()) {
    unsigned long value = 0;
    for (const char digit : buffer) {
      // Checked at each digit, so value never grows past 655359; leading zeros are allowed.
      value = value * 10 + static_cast<unsigned long>(digit - '0');
      if (value > 65535) return UrlError::InvalidPort;
    }
    const auto number = static_cast<std::uint16_t>(value);
    // A port equal to default_port for the scheme is stored as no port at all.
    url.port = number == default_port(url.scheme) ? std::nullopt : std::optional(number);
    buffer.clear();
  }
  state = State::PathStart;
  --pointer;
  return std::nullopt;
}

void Parser::file(char32_t c) {
  url.scheme = "file";
  // File URLs always have a host, the empty one until file_host or the base gives another.
  url.host = Host{};
  if (c == '/' || c == '\\') {
    state = State::FileSlash;
    return;
  }
  if (base != nullptr && base->scheme == "file") {
    continue_from_base(c);
  } else {
    state = State::Path;
    --pointer;
  }
}

void Parser::file_slash(char32_t c) {
  if (c == '/' || c == '\\') {
    state = State::FileHost;
    return;
  }
  if (base != nullptr && base->scheme == "file") {
    // A single slash keeps the base's host.
    url.host = base->host;
    // "/x" against "file:///C:/y" stays on drive C.
    const std::vector<std::string> base_segments = split_path(base->path);
    if (!starts_with_windows_drive_letter(pointer) && !base_segments.empty() &&
        is_normalized_windows_drive_letter(base_segments[0])) {
      segments.push_back(base_segments[0]);
    }
  }
  state = State::Path;
  --pointer;
}

std::optional<UrlError> Parser::file_host(char32_t c) {
  if (c != kEof && c != '/' && c != '\\' && c != '?' && c != '#') {
    append_utf8(buffer, c);
    return std::nullopt;
  }
  // The delimiter is read again by the next state.
  --pointer;
  if (is_windows_drive_letter(buffer)) {
    // "file://C:/x": the drive letter starts the path; the buffer carries it there.
    state = State::Path;
    return std::nullopt;
  }
  url.host = Host{};
  if (!buffer.empty()) {
    auto parsed = parse_host(buffer, true);
    if (!parsed) return parsed.error();
    if (parsed->text != "localhost") url.host = std::move(*parsed);
    buffer.clear();
  }
  state = State::PathStart;
  return std::nullopt;
}

void Parser::path_start(char32_t c) {
  if (special()) {
    state = State::Path;
    if (c != '/' && c != '\\') --pointer;
  } else if (c == '?') {
    start_query();
  } else if (c == '#') {
    start_fragment();
  } else if (c != kEof) {
    state = State::Path;
    if (c != '/') --pointer;
  }
}

void Parser::path(char32_t c) {
  const bool slash = ends_segment(c);
  if (c != kEof && !slash && c != '?' && c != '#') {
    append_percent_encoded(buffer, c, EncodeSet::Path);
    return;
  }
  // For "/a/b/.." this drops "b" and, since the input ended, adds an empty segment, giving "/a/".
  if (is_double_dot(buffer)) {
    shorten_path();
    if (!slash) segments.emplace_back();
  } else if (is_single_dot(buffer)) {
    // A single dot adds nothing unless it ends the path: "/a/./b" gives "/a/b", and "/a/." gives
    // "/a/".
    if (!slash) segments.emplace_back();
  } else {
    // The first segment of a file path has its drive letter normalised, "C|" becoming "C:".
    if (url.scheme == "file" && segments.empty() && is_windows_drive_letter(buffer)) buffer[1] = ':';
    segments.push_back(std::move(buffer));
  }
  buffer.clear();
  if (c == '?') start_query();
  if (c == '#') start_fragment();
}

void Parser::opaque_path(char32_t c) {
  if (c == '?' || c == '#') {
    // Spaces before a query or fragment would not survive a round trip through href.
    while (url.path.ends_with(' ')) url.path.pop_back();
    if (c == '?') start_query();
    else start_fragment();
  } else if (c != kEof) {
    // Only controls and non-ASCII are encoded, so "mailto:a b" keeps its inner space.
    append_percent_encoded(url.path, c, EncodeSet::C0Control);
  }
}

}  // namespace

Result<Url, UrlError> parse(std::string_view input, const Url* base) {
  Parser parser;
  parser.input = clean_input(input);
  parser.base = base;
  // At the end at() yields kEof, so a state sees the end of input; a state that steps back there
  // makes the loop run again until some state leaves the pointer at the end.
  for (;; ++parser.pointer) {
    const char32_t c = parser.at(parser.pointer);
    if (const auto error = parser.step(c)) return Err{*error};
    if (parser.pointer >= static_cast<std::ptrdiff_t>(parser.input.size())) break;
  }
  Url& url = parser.url;
  // An opaque path was written to url.path directly.
  if (!url.opaque_path) url.path = join_path(parser.segments);
  url.href = serialize(url);
  return std::move(url);
}

}  // namespace scrivlane::url
