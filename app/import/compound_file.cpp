/*
 * Extracts one named stream from a legacy Office compound file. stream checks the header, read_fat
 * builds the sector table from the header's list plus any chained extension sectors, and chain
 * reads the directory, whose 128-byte records are scanned in order. The first root record (type 5)
 * supplies the mini stream. The named stream (type 2) is read from regular sectors when its size
 * reaches the header's cutoff, and from 64-byte mini sectors through the mini table otherwise.
 * Chain walks are bounded by sector counts and reads by the file's length.
 */
#include "app/import/compound_file.h"

#include <cstdint>
#include <vector>

namespace scrivlane::imports {
namespace {

constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kMaxRegular = 0xFFFFFFFA;

// Past the end counts as the end of a chain.
std::uint32_t u32(std::string_view bytes, std::size_t at) {
  // Returning kEndOfChain instead of le32's 0 keeps a truncated table from linking to sector 0.
  return at + 4 > bytes.size() ? kEndOfChain : le32(bytes, at);
}

std::string broken() {
  return "不是有效的 Office 复合文档（已损坏或不完整）";
}

class CompoundFile {
 public:
  explicit CompoundFile(std::string_view file) : file_(file) {}

  Result<std::string, std::string> stream(std::u16string_view name) {
    if (!is_compound_file(file_)) return Err{broken()};
    const unsigned shift = le16(file_, 0x1E), mini_shift = le16(file_, 0x20);
    // Only 512- and 4096-byte sectors (shift 9 or 12) are accepted, and mini_chain assumes 64-byte
    // mini sectors, hence shift 6.
    if ((shift != 9 && shift != 12) || mini_shift != 6) return Err{broken()};
    sector_size_ = std::size_t{1} << shift;
    if (!read_fat()) return Err{broken()};
    auto directory = chain(u32(file_, 0x30), std::string::npos);
    if (!directory) return Err{broken()};
    const std::uint32_t cutoff = u32(file_, 0x38);
    std::string root_stream;
    bool have_root = false;
    for (std::size_t entry = 0; entry + 128 <= directory->size(); entry += 128) {
      const std::string_view record = std::string_view(*directory).substr(entry, 128);
      const unsigned name_bytes = std::min<unsigned>(le16(record, 0x40), 64);
      std::u16string entry_name;
      // name_bytes counts the terminator, so the loop stops one unit early: 6 bytes yield two
      // characters.
      for (unsigned i = 0; i + 2 < name_bytes; i += 2) entry_name += static_cast<char16_t>(le16(record, i));
      const int type = static_cast<unsigned char>(record[0x42]);
      const std::uint32_t start = u32(record, 0x74);
      const std::size_t size = u32(record, 0x78);
      if (size > file_.size()) return Err{broken()};
      // Only the first type-5 record supplies the mini stream; later ones are ignored.
      if (type == 5 && !have_root) {
        auto mini = chain(start, size);
        if (!mini) return Err{broken()};
        root_stream = std::move(*mini);
        have_root = true;
      }
      if (type != 2 || entry_name != name) continue;
      if (size >= cutoff) return chain(start, size);
      return mini_chain(root_stream, start, size);
    }
    return Err{std::string("文件中没有演示文稿内容")};
  }

 private:
  // A chain with more steps than the file has sectors must loop, so this count bounds every walk.
  std::size_t sectors() const { return file_.size() / sector_size_; }

  bool read_fat() {
    std::vector<std::uint32_t> fat_sectors;
    for (std::size_t i = 0; i < 109; ++i) fat_sectors.push_back(u32(file_, 0x4C + 4 * i));
    std::uint32_t difat = u32(file_, 0x44);
    for (std::size_t steps = 0; difat <= kMaxRegular && steps < sectors(); ++steps) {
      // Sector n starts at (n + 1) × sector size, past the first sector, which the header takes:
      // with 512-byte sectors, sector 0 starts at byte 512.
      const std::size_t at = (std::size_t{difat} + 1) * sector_size_;
      if (at + sector_size_ > file_.size()) return false;
      // Each extension sector holds sector_size/4 − 1 table numbers (127 at 512 bytes), and its
      // last four bytes name the next one.
      for (std::size_t i = 0; i + 1 < sector_size_ / 4; ++i) fat_sectors.push_back(u32(file_, at + 4 * i));
      difat = u32(file_, at + sector_size_ - 4);
    }
    for (const std::uint32_t sector : fat_sectors) {
      if (sector > kMaxRegular) continue;
      const std::size_t at = (std::size_t{sector} + 1) * sector_size_;
      if (at + sector_size_ > file_.size()) return false;
      for (std::size_t i = 0; i < sector_size_ / 4; ++i) fat_.push_back(u32(file_, at + 4 * i));
    }
    return true;
  }

  // The bytes of a chain of regular sectors, cut to `size` (npos: the whole chain).
  Result<std::string, std::string> chain(std::uint32_t sector, std::size_t size) {
    std::string out;
    for (std::size_t steps = 0; sector <= kMaxRegular; ++steps) {
      const std::size_t at = (std::size_t{sector} + 1) * sector_size_;
      // Fails on a loop, a sector the table does not cover, or a sector running past the end of
      // the file.
      if (steps > sectors() || sector >= fat_.size() || at + sector_size_ > file_.size()) return Err{broken()};
      out.append(file_.substr(at, sector_size_));
      if (size != std::string::npos && out.size() >= size) break;
      sector = fat_[sector];
    }
    if (size != std::string::npos) {
      if (out.size() < size) return Err{broken()};
      // Chains end on whole sectors, so the bytes are cut to the declared size: a 700-byte stream
      // takes two 512-byte sectors and keeps 700.
      out.resize(size);
    }
    return out;
  }

  Result<std::string, std::string> mini_chain(std::string_view mini_stream, std::uint32_t sector, std::size_t size) {
    // The mini table is itself a regular chain, read again on each call.
    auto mini_fat_bytes = chain(u32(file_, 0x3C), std::string::npos);
    if (!mini_fat_bytes) return Err{broken()};
    std::string out;
    for (std::size_t steps = 0; sector <= kMaxRegular && out.size() < size; ++steps) {
      // Mini sector n sits at n × 64 in the root's stream, and its successor is the mini table's
      // entry at byte 4n; past the table's end, u32 ends the chain.
      const std::size_t at = std::size_t{sector} * 64;
      if (steps > mini_stream.size() / 64 || at + 64 > mini_stream.size()) return Err{broken()};
      out.append(mini_stream.substr(at, 64));
      sector = u32(*mini_fat_bytes, std::size_t{sector} * 4);
    }
    if (out.size() < size) return Err{broken()};
    out.resize(size);
    return out;
  }

  std::string_view file_;
  std::size_t sector_size_ = 512;
  std::vector<std::uint32_t> fat_;
};

}  // namespace

Result<std::string, std::string> compound_file_stream(std::string_view file, std::u16string_view name) {
  return CompoundFile(file).stream(name);
}

}  // namespace scrivlane::imports
