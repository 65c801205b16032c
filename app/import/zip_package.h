#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

struct zip;

namespace scrivlane::imports {

// What an Office or OpenDocument package may hold before reading it stops with a clear error: a
// zip bomb or a package of a million parts ends here instead of filling memory.
struct PackageCaps {
  std::size_t max_entries = 10'000;
  std::size_t max_unpacked = std::size_t{256} << 20;  // all parts read, added up
};

// A zip package over bytes held by the caller, read part by part. Sizes that the archive declares
// are not trusted: the unpacked budget counts the bytes actually inflated.
class ZipPackage {
 public:
  // Fails with a text naming the package kind ("xlsx") for data that is no zip (broken, truncated,
  // or an encrypted Office file, which is no zip at all) or that has too many parts.
  static Result<ZipPackage, std::string> open(std::string_view bytes, std::string_view kind, PackageCaps caps = {});

  bool has(const std::string& name) const;
  // The part's bytes; fails when it is missing, encrypted, corrupt, or would exceed the budget.
  Result<std::string, std::string> read(const std::string& name);

 private:
  struct Close {
    void operator()(zip* archive) const;
  };
  ZipPackage(std::unique_ptr<zip, Close> archive, std::string kind, PackageCaps caps)
      : archive_(std::move(archive)), kind_(std::move(kind)), caps_(caps) {}
  std::unique_ptr<zip, Close> archive_;
  std::string kind_;
  PackageCaps caps_;
  std::size_t unpacked_ = 0;
};

// "解压后超过 256 MB 上限" and friends: the texts of the caps, for tests to recognise.
std::string unpacked_cap_message(const PackageCaps& caps);

}  // namespace scrivlane::imports
