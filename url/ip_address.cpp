/*
 * Parses and serialises the IP address forms URL hosts use. IPv4 text is split on dots and each
 * part is read in decimal, octal or hex; the last part fills whatever bytes the others left.
 * ends_in_number decides whether a host is read as IPv4 at all. IPv6 text is read piece by piece
 * into eight 16-bit values. "::" is handled by recording where it appeared and moving the later
 * pieces to the end. Serialisation compresses the longest zero run.
 */
#include "url/ip_address.h"

#include <optional>
#include <vector>

namespace scrivlane::url {

namespace {

// Always returns at least one part: "a..b" gives "a", "", "b", and a trailing dot gives a trailing
// empty part.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// Returns -1 for anything that is not a digit in the radix, such as '8' in radix 8 or 'g' in radix
// 16.
int digit_value(char c, int radix) {
  int value = -1;
  if (c >= '0' && c <= '9') value = c - '0';
  else if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  return value < radix ? value : -1;
}

// One dot-separated part in decimal, octal ("0" prefix) or hex ("0x" prefix).
// Values past 2^32 are clamped there: they fail either way, and clamping avoids overflow.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    // A bare "0x" leaves nothing to read and parses as 0.
    part.remove_prefix(2);
    radix = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    // A lone "0" stays decimal, while "010" is read as octal, giving 8.
    part.remove_prefix(1);
    radix = 8;
  }
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 32;
  std::uint64_t value = 0;
  for (const char c : part) {
    const int digit = digit_value(c, radix);
    if (digit < 0) return std::nullopt;
    value = std::min(kLimit, value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit));
  }
  return value;
}

bool is_hex(char c) { return digit_value(c, 16) >= 0; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool ends_in_number(std::string_view host) {
  std::vector<std::string_view> parts = split_dots(host);
  // One trailing dot is ignored, so "1.2.3.4." is judged by "4"; an empty host gives false.
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  // Any run of decimal digits counts, whatever its size, so "999999999999" ends in a number and
  // then fails in parse_ipv4.
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return parse_ipv4_number(last).has_value();
}

Result<std::uint32_t, UrlError> parse_ipv4(std::string_view host) {
  std::vector<std::string_view> parts = split_dots(host);
  // Only one trailing empty part is dropped; any other empty part fails in parse_ipv4_number.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return Err{UrlError::InvalidIpv4Address};
  std::vector<std::uint64_t> numbers;
  for (const std::string_view part : parts) {
    const auto number = parse_ipv4_number(part);
    if (!number) return Err{UrlError::InvalidIpv4Address};
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    // Every part but the last must fit in one byte.
    if (numbers[i] > 255) return Err{UrlError::InvalidIpv4Address};
  }
  // The last number fills all the bytes the earlier ones left.
  const std::size_t free_bytes = 5 - numbers.size();
  // With n parts the last may use 5 - n bytes. For "127.1", n is 2, so 1 must be below 2^24, and
  // the address is (127 << 24) + 1.
  if (numbers.back() >= (std::uint64_t{1} << (8 * free_bytes))) return Err{UrlError::InvalidIpv4Address};
  std::uint64_t address = numbers.back();
  // Part i lands in byte 3 - i, counted from the low end.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(address);
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift > 0) out.push_back('.');
  }
  return out;
}

Result<Ipv6Address, UrlError> parse_ipv6(std::string_view text) {
  // compress holds the index of the first piece written after "::"; piece counts the slots used so
  // far.
  const Err failure{UrlError::InvalidIpv6Address};
  Ipv6Address address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t i = 0;
  const auto at = [&](std::size_t k) { return k < text.size() ? text[k] : '\0'; };
  // "::" reserves one zero piece, since it stands for at least one, so "1::2:3:4:5:6:7:8" runs out
  // of pieces; a lone leading ':' fails.
  if (at(i) == ':') {
    if (at(i + 1) != ':') return failure;
    i += 2;
    compress = ++piece;
  }
  while (i < text.size()) {
    if (piece == 8) return failure;
    // A colon here is the second of "::", because the first was consumed after the previous piece.
    if (at(i) == ':') {
      if (compress) return failure;
      ++i;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    // At most four hex digits per piece; a fifth stays at i and fails below as neither ':' nor the
    // end.
    while (length < 4 && is_hex(at(i))) {
      value = value * 16 + static_cast<unsigned>(digit_value(at(i), 16));
      ++i, ++length;
    }
    if (at(i) == '.') {
      // An IPv4 tail fills the last two pieces.
      if (length == 0 || piece > 6) return failure;
      // Rewinds over the digits just read as hex so they are read again as decimal octets.
      i -= length;
      int numbers_seen = 0;
      while (i < text.size()) {
        if (numbers_seen > 0) {
          if (at(i) != '.' || numbers_seen >= 4) return failure;
          ++i;
        }
        if (!is_digit(at(i))) return failure;
        std::optional<unsigned> octet;
        while (is_digit(at(i))) {
          const unsigned digit = static_cast<unsigned>(at(i) - '0');
          // An octet with a leading zero and more digits, such as "01", fails.
          if (!octet) octet = digit;
          else if (*octet == 0) return failure;
          else *octet = *octet * 10 + digit;
          if (*octet > 255) return failure;
          ++i;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *octet);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return failure;
      break;
    }
    if (at(i) == ':') {
      ++i;
      // A single ':' at the very end, as in "1:2:", fails.
      if (i == text.size()) return failure;
    } else if (i < text.size()) {
      return failure;
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  // For "1::2", compress is 2 and piece is 3, so the one piece at index 2 moves to index 7,
  // leaving indices 1 to 6 zero.
  if (compress) {
    // Move the pieces after "::" to the end.
    std::size_t swaps = piece - *compress;
    for (std::size_t last = 7; last != 0 && swaps > 0; --last, --swaps) {
      std::swap(address[last], address[*compress + swaps - 1]);
    }
  } else if (piece != 8) {
    return failure;
  }
  return address;
}

std::string serialize_ipv6(const Ipv6Address& address) {
  // The first longest run of two or more zero pieces becomes "::".
  std::optional<std::size_t> compress;
  // best starts at 1 so a single zero piece is never compressed, and the strict > keeps the first
  // of equally long runs.
  std::size_t best = 1;
  for (std::size_t start = 0; start < 8;) {
    std::size_t end = start;
    while (end < 8 && address[end] == 0) ++end;
    if (end - start > best) {
      best = end - start;
      compress = start;
    }
    start = end == start ? start + 1 : end;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  for (std::size_t piece = 0; piece < 8; ++piece) {
    if (compress && piece == *compress) {
      // The previous piece already wrote its ':', so only one more is needed, except at the start.
      out += piece == 0 ? "::" : ":";
      // With the loop's increment this skips the whole run, so 1:0:0:0:0:0:0:1 gives "[1::1]" and
      // all zeros give "[::]".
      piece += best - 1;
      continue;
    }
    std::string hex;
    // Lower-case hex without leading zeros; a zero piece still writes "0".
    for (unsigned value = address[piece]; value != 0 || hex.empty(); value >>= 4) hex.insert(hex.begin(), kHex[value & 0xF]);
    out += hex;
    if (piece != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

}  // namespace scrivlane::url
