// Images: kinds by name and content, base64, stamps, image_save and image_read on real folders.
#include <gtest/gtest.h>

#include <chrono>

#include "app/vault/images.h"
#include "app/vault/tests/vault_fixture.h"

namespace scrivlane::vault {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// The first four bytes are the ones the png content case below accepts, so image_save sees a valid
// png header.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\0\0\rIHDR", 8) + "pixels";

TEST(ImageKinds, ByExtensionTypeAndContent) {
  const struct {
    std::string path;
    std::string kind;
  } names[] = {{"a.PNG", "png"}, {"a.jpeg", "jpg"}, {"x/a.JpG", "jpg"}, {"a.gif", "gif"}, {"a.webp", "webp"},
               {"a.svg", "svg"}, {".png", ""},      {"a.png.txt", ""},  {"a", ""},        {"a.bmp", ""}};
  // Only the last extension counts, compared in any case. ".png" with nothing before the dot has
  // no kind, and bmp is not supported.
  for (const auto& n : names) EXPECT_EQ(image_kind(n.path), n.kind) << n.path;
  EXPECT_EQ(image_kind_of_type("image/jpg"), "jpg");
  EXPECT_EQ(image_kind_of_type("image/svg+xml"), "svg");
  // Mime types are matched case-sensitively, but "image/jpg" is accepted as well as the standard
  // form.
  EXPECT_EQ(image_kind_of_type("image/PNG"), "");
  EXPECT_EQ(image_type("jpg"), "image/jpeg");

  // Here "<svg" starts at offset 1021 and runs past byte 1024. In the case starting at 1019 it
  // ends at byte 1023 and matches. So only about the first kilobyte is searched, in any letter
  // case, as "<SVG " shows.
  const std::string svg_late = std::string(1021, ' ') + "<svg>";
  const struct {
    std::string bytes;
    std::string kind;
    bool matches;
  } contents[] = {
      {"\x89PNG", "png", true},          {"\x89PN", "png", false},        {"\xFF\xD8\xFF", "jpg", true},
      {"\xFF\xD8", "jpg", false},        {"GIF89a", "gif", true},         {"RIFF1234WEBP", "webp", true},
      {"RIFF1234WEBX", "webp", false},   {"RIFFWEBP", "webp", false},     {"<?xml?><SVG ", "svg", true},
      {svg_late, "svg", false},          {std::string(1019, ' ') + "<svg", "svg", true},
      {"\x89PNG", "jpg", false},         {"\x89PNG", "bmp", false},
  };
  // png needs four bytes and jpg three. webp needs "RIFF", then any four bytes, then "WEBP", so
  // the 8-byte "RIFFWEBP" fails. The kind asked for picks the check, and an unknown kind never
  // matches.
  for (const auto& c : contents) EXPECT_EQ(image_matches_kind(c.bytes, c.kind), c.matches) << c.kind << " " << c.bytes.size();
}

// Stamps are wall time at a fixed UTC+8. For example, 1741971600 is 17:00:00 UTC; adding eight
// hours rolls the date forward one day.
TEST(ImageStamp, FixedOffsetOfEightHours) {
  EXPECT_EQ(image_stamp(1741915805), "20250314-093005");  // 2025-03-14 01:30:05 UTC
  EXPECT_EQ(image_stamp(1741971600), "20250315-010000");  // 2025-03-14 17:00:00 UTC
  EXPECT_EQ(image_stamp(1709222399), "20240229-235959");  // 2024-02-29 15:59:59 UTC
  // One second after the case above, midnight at +8 falls after a leap day, so the date moves into
  // the next month.
  EXPECT_EQ(image_stamp(1709222400), "20240301-000000");
  EXPECT_EQ(image_stamp(951782400), "20000229-080000");   // 2000 is a leap year
  // A negative time gives the same stamp as zero, eight hours past the epoch, rather than
  // 07:59:55.
  EXPECT_EQ(image_stamp(-5), "19700101-080000");
}

TEST(Base64, DecodesLenientlyAndRoundTrips) {
  const struct {
    std::string text;
    std::string bytes;
  } cases[] = {{"aGk=", "hi"}, {"aGk", "hi"}, {"aGk=garbage!", "hi"}, {"aGVsbG8", "hello"}, {"", ""}, {"=aGk", ""}};
  // Missing padding is accepted. Decoding stops at the first '=', so text after it is never
  // checked and "=aGk" yields nothing.
  for (const auto& c : cases) EXPECT_EQ(decode_base64(c.text).value(), c.bytes) << c.text;
  // A tab is refused by the decoder. image_save accepts spaces and line breaks, so it must drop
  // those itself before decoding.
  EXPECT_EQ(decode_base64("aG\tk").error(), "无效 base64 字符: \t");
  // The byte 0xC3 is reported as the character U+00C3, mapping one byte to one code point.
  EXPECT_EQ(decode_base64("aG\xC3").error(), "无效 base64 字符: \u00C3");
  // The round trips cover every padding length, plus NUL and 0xFF bytes.
  for (const std::string& bytes : std::vector<std::string>{"", "a", "ab", "abc", "abcd", std::string("\0\xff\x10", 3)}) {
    EXPECT_EQ(decode_base64(encode_base64(bytes)).value(), bytes);
  }
  EXPECT_EQ(encode_base64("ab"), "YWI=");
  EXPECT_EQ(encode_base64("a"), "YQ==");
}

class ImageCommands : public testing::VaultTest {};

TEST_F(ImageCommands, SaveStoresUnderImagesAndReadGivesItBack) {
  const auto now = [] { return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()); };
  // The stamp is taken both before and after the call because the second may change during it; the
  // saved name must match one of the two.
  const std::string before = "images/paste-" + image_stamp(now()) + ".png";
  const std::string rel = ok("image_save", {{"data", "data:image/png;base64," + encode_base64(kPng)}, {"mime", "image/png"}});
  const std::string after = "images/paste-" + image_stamp(now()) + ".png";
  EXPECT_TRUE(rel == before || rel == after) << rel;
  EXPECT_EQ(read_file(root / rel), kPng);
  // image_read takes the path relative to the root and returns a data URL with the stored kind's
  // type.
  EXPECT_EQ(ok("image_read", {{"rel", rel}}), "data:image/png;base64," + encode_base64(kPng));

  // Broken into lines: decodes as if unbroken.
  std::string lines = encode_base64(kPng);
  // Inserting at 8 before 4 keeps both offsets counted in the unbroken text.
  lines.insert(8, "\r\n");
  lines.insert(4, " ");
  const std::string second = ok("image_save", {{"data", lines}, {"mime", "image/png"}});
  EXPECT_EQ(read_file(root / second), kPng);
  // No notes exist, and the root-level images folder is never listed, so the list is empty.
  EXPECT_EQ(ok("vault_list"), json::Value::array()) << "the images folder is not listed";
}

TEST_F(ImageCommands, SameSecondNamesCount) {
  // store_image creates the missing root and its images folder itself.
  fs::remove_all(root);
  const std::int64_t t = 1741915805;
  EXPECT_EQ(store_image(root, kPng, "png", t).value(), "images/paste-20250314-093005.png");
  // A second png in the same second gets "-2". The gif below has its own extension, so it keeps
  // the plain name.
  EXPECT_EQ(store_image(root, kPng, "png", t).value(), "images/paste-20250314-093005-2.png");
  EXPECT_EQ(store_image(root, "GIF8", "gif", t).value(), "images/paste-20250314-093005.gif");
  EXPECT_EQ(read_file(root / "images/paste-20250314-093005-2.png"), kPng);
  // Here images is a file, so the folder cannot be made and the error kind is ReadDir.
  write_file(root / "blocked/images", "a file");
  EXPECT_EQ(store_image(root / "blocked", kPng, "png", t).error().kind, VaultError::Kind::ReadDir);
}

TEST_F(ImageCommands, SaveRefusals) {
  const std::string png = encode_base64(kPng);
  const struct {
    std::string data;
    std::string mime;
    std::string text;
  } cases[] = {
      {png, "image/PNG", "不支持的图片类型: image/PNG"},
      {png, "image/jpeg", "文件头与声明格式 jpg 不符"},
      {"data:image/png;base64,", "image/png", "图片数据为空"},
      {" \r\n ", "image/png", "图片数据为空"},
      {"====", "image/png", "图片数据为空"},
      {png.substr(0, 8) + "\t" + png.substr(8), "image/png", "base64 解码失败: 无效 base64 字符: \t"},
      {encode_base64(std::string(1030, ' ') + "<svg/>"), "image/svg+xml", "文件头与声明格式 svg 不符"},
      {std::string(22'369'618, 'A'), "image/png", "图片超过 16 MB 上限"},
  };
  // The data URL prefix is optional. Text that is only spaces, line breaks or padding decodes to
  // nothing and counts as empty. The declared type picks the header check, so png bytes declared
  // as jpeg fail. The size limit falls between 22,369,618 characters, which are refused, and
  // 22,369,617, which pass on to the header check below.
  for (const auto& c : cases) EXPECT_EQ(error("image_save", {{"data", c.data}, {"mime", c.mime}}), "收编文件失败: " + c.text);
  EXPECT_FALSE(fs::exists(root / "images")) << "nothing is written before every check passed";
  // The longest accepted payload gets past the size check.
  EXPECT_EQ(error("image_save", {{"data", std::string(22'369'617, 'A')}, {"mime", "image/png"}}),
            "收编文件失败: 文件头与声明格式 png 不符");
}

TEST_F(ImageCommands, ReadRefusals) {
  // image_read accepts an upper-case extension.
  write_file(root / "images/a.PNG", kPng);
  write_file(root / "notes/a.md", "x");
  write_file(dir.path / "x.png", kPng);
  EXPECT_EQ(ok("image_read", {{"rel", "images/a.PNG"}}), "data:image/png;base64," + encode_base64(kPng));
  // Only paths into the root's images folder are read. A note, a ".." escape, an absolute path,
  // and a path that enters images and climbs out are all refused, with the path as given.
  for (const std::string& rel : std::vector<std::string>{"notes/a.md", "../x.png", (dir.path / "x.png").string(), "images/../../x.png"}) {
    EXPECT_EQ(error("image_read", {{"rel", rel}}), "收编文件失败: 非法图片路径: " + rel);
  }
  EXPECT_EQ(error("image_read", {{"rel", "images/gone.png"}}), "收编文件失败: 图片读取失败: No such file or directory");
  // Larger than image_save would ever store.
  write_file(root / "images/huge.svg", "");
  // The file is sparse and sized one byte past kImageCap, so it is refused on size alone.
  fs::resize_file(root / "images/huge.svg", kImageCap + 1);
  EXPECT_EQ(error("image_read", {{"rel", "images/huge.svg"}}), "收编文件失败: 图片超过 16 MB 上限");
}

}  // namespace
}  // namespace scrivlane::vault
