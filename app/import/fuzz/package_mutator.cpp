// The zipped formats' changes for the fuzzer. A random change to a package's bytes nearly always
// breaks the zip, and the reader stops at the zip checks; these changes reach the XML inside. Most of
// them inflate one XML part of the input package, let libFuzzer change it and put it back, so the
// input stays a package an office suite could have written. One in ten still changes the raw bytes,
// for the zip checks, and for any input that is no package.
#include <zip.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

namespace {

// A part larger than this is left alone: mutating it would be slow and teach nothing new.
constexpr zip_uint64_t kMaxPart = std::size_t{4} << 20;

struct Discard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, Discard>;

struct CloseFile {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

bool is_xml_part(std::string_view name) {
  for (const std::string_view extension : {".xml", ".rels", ".xhtml", ".html", ".htm", ".opf", ".ncx"}) {
    if (name.ends_with(extension)) return true;
  }
  return false;
}

Archive open_read_only(const std::uint8_t* data, std::size_t size) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(data, size, 0, &error);
  zip_t* archive = source != nullptr ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  if (archive == nullptr && source != nullptr) zip_source_free(source);
  zip_error_fini(&error);
  return Archive(archive);
}

std::optional<std::string> inflate(zip_t* archive, zip_uint64_t index, zip_uint64_t size) {
  const std::unique_ptr<zip_file_t, CloseFile> file(zip_fopen_index(archive, index, 0));
  if (!file) return std::nullopt;
  std::string bytes(size, '\0');
  if (zip_fread(file.get(), bytes.data(), size) != static_cast<zip_int64_t>(size)) return std::nullopt;
  return bytes;
}

// The package `data` with part `index` replaced by `part` (same name and time; the other parts are
// copied as they are, still compressed), or nothing when it would not fit in `max_size` bytes.
std::optional<std::size_t> write_with_part(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                           zip_uint64_t index, time_t mtime, const std::string& part) {
  zip_error_t error;
  zip_error_init(&error);
  // The buffer source takes the copy (freed with it) and, being writable, receives the new package.
  void* copy = std::malloc(size);
  if (copy == nullptr) return std::nullopt;
  std::memcpy(copy, data, size);
  zip_source_t* source = zip_source_buffer_create(copy, size, 1, &error);
  zip_error_fini(&error);
  if (source == nullptr) {
    std::free(copy);
    return std::nullopt;
  }
  zip_source_keep(source);
  std::optional<std::size_t> written;
  zip_error_init(&error);
  if (zip_t* archive = zip_open_from_source(source, 0, &error)) {
    zip_source_t* replacement = zip_source_buffer(archive, part.data(), part.size(), 0);
    if (replacement == nullptr || zip_file_replace(archive, index, replacement, 0) != 0) {
      zip_source_free(replacement);
      zip_discard(archive);
    } else {
      zip_file_set_mtime(archive, index, mtime, 0);
      if (zip_close(archive) != 0) {
        zip_discard(archive);
      } else if (zip_source_open(source) == 0) {
        zip_source_seek(source, 0, SEEK_END);
        const zip_int64_t length = zip_source_tell(source);
        zip_source_seek(source, 0, SEEK_SET);
        if (length > 0 && static_cast<std::size_t>(length) <= max_size &&
            zip_source_read(source, data, static_cast<zip_uint64_t>(length)) == length) {
          written = static_cast<std::size_t>(length);
        }
        zip_source_close(source);
      }
    }
  }
  zip_error_fini(&error);
  zip_source_free(source);
  return written;
}

// Changes one XML part of the package in `data`; nothing (and `data` as it was) when `data` is no
// package with such a part or the new package would not fit.
std::optional<std::size_t> mutate_part(std::uint8_t* data, std::size_t size, std::size_t max_size, std::minstd_rand& random) {
  struct Part {
    zip_uint64_t index;
    zip_uint64_t size;
    time_t mtime;
  };
  std::vector<Part> parts;
  std::string chosen;
  Part part{};
  {
    const Archive archive = open_read_only(data, size);
    if (!archive) return std::nullopt;
    const zip_int64_t entries = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < entries; ++i) {
      zip_stat_t stat;
      if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &stat) != 0) continue;
      if (stat.name == nullptr || !is_xml_part(stat.name) || stat.size > kMaxPart) continue;
      parts.push_back(Part{static_cast<zip_uint64_t>(i), stat.size, stat.mtime});
    }
    if (parts.empty()) return std::nullopt;
    part = parts[random() % parts.size()];
    auto bytes = inflate(archive.get(), part.index, part.size);
    if (!bytes) return std::nullopt;
    chosen = std::move(*bytes);
  }
  // The part may grow by what the package has left to grow, as its compressed size grows no faster.
  const std::size_t room = max_size > size ? max_size - size : 0;
  const std::size_t length = chosen.size();
  chosen.resize(length + room + 1);
  chosen.resize(LLVMFuzzerMutate(reinterpret_cast<std::uint8_t*>(chosen.data()), length, length + room + 1));
  return write_with_part(data, size, max_size, part.index, part.mtime, chosen);
}

}  // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                               unsigned int seed) {
  std::minstd_rand random(seed);
  if (random() % 10 != 0) {
    if (const auto written = mutate_part(data, size, max_size, random)) return *written;
  }
  return LLVMFuzzerMutate(data, size, max_size);
}
