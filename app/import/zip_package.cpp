/*
 * Wraps libzip over bytes that the caller keeps alive. open checks the archive and its entry
 * count. read locates a part by name, inflates it in 64 KiB chunks, and adds every inflated byte
 * to unpacked_, a total shared by all reads of one package, so the cap holds across parts.
 * Failures become messages naming the package kind.
 */
#include "app/import/zip_package.h"

#include <zip.h>

namespace scrivlane::imports {
namespace {

struct CloseFile {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// The single text used for every open failure and for read errors other than encryption.
std::string damaged(std::string_view kind) {
  return "不是有效的 " + std::string(kind) + " 文件（已损坏、不完整或已加密）";
}

}  // namespace

void ZipPackage::Close::operator()(zip* archive) const {
  zip_discard(archive);
}

std::string unpacked_cap_message(const PackageCaps& caps) {
  // Shifting by 20 turns bytes into MiB, so the default 256 << 20 shows as 256.
  return "解压后超过 " + std::to_string(caps.max_unpacked >> 20) + " MB 上限";
}

Result<ZipPackage, std::string> ZipPackage::open(std::string_view bytes, std::string_view kind, PackageCaps caps) {
  zip_error_t error;
  zip_error_init(&error);
  // With freep 0 the source does not take ownership of the bytes, so they must outlive the
  // package.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) return Err{damaged(kind)};
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  zip_error_fini(&error);
  // A failed open leaves the source ours to free; on success the archive owns it.
  if (archive == nullptr) {
    zip_source_free(source);
    return Err{damaged(kind)};
  }
  std::unique_ptr<zip, Close> owned(archive);
  const zip_int64_t entries = zip_get_num_entries(archive, 0);
  // A negative count, which libzip returns on error, fails with the same message.
  if (entries < 0 || static_cast<std::size_t>(entries) > caps.max_entries) {
    return Err{std::string(kind) + " 文件的部件超过 " + std::to_string(caps.max_entries) + " 个上限"};
  }
  return ZipPackage(std::move(owned), std::string(kind), caps);
}

bool ZipPackage::has(const std::string& name) const {
  return zip_name_locate(archive_.get(), name.c_str(), 0) >= 0;
}

Result<std::string, std::string> ZipPackage::read(const std::string& name) {
  const zip_int64_t index = zip_name_locate(archive_.get(), name.c_str(), 0);
  if (index < 0) return Err{std::string(kind_) + " 文件缺少 " + name};
  const std::unique_ptr<zip_file_t, CloseFile> file(zip_fopen_index(archive_.get(), static_cast<zip_uint64_t>(index), 0));
  if (!file) {
    const int code = zip_error_code_zip(zip_get_error(archive_.get()));
    // These codes mean the part is encrypted, which gets its own message instead of the damaged
    // one.
    if (code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_ENCRNOTSUPP) {
      return Err{std::string(kind_) + " 文件已加密"};
    }
    return Err{damaged(kind_)};
  }
  std::string out;
  char buffer[65536];
  for (;;) {
    const zip_int64_t n = zip_fread(file.get(), buffer, sizeof buffer);
    if (n < 0) return Err{damaged(kind_)};
    if (n == 0) break;
    // The total is counted before appending, so a read stops within one chunk of the cap. Once the
    // total is over, later reads fail on their first non-empty chunk too.
    unpacked_ += static_cast<std::size_t>(n);
    if (unpacked_ > caps_.max_unpacked) return Err{std::string(kind_) + " " + unpacked_cap_message(caps_)};
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace scrivlane::imports
