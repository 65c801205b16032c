// decode_html_bytes: marks, valid UTF-8, declared labels by the Encoding Standard, the GBK fallback.
#include <gtest/gtest.h>

#include <unicode/ucnv.h>

#include "app/import/decode_html.h"
#include "app/import/encoding_labels.h"
#include "base/ascii.h"

namespace scrivlane::imports {
namespace {

const std::string kGbkChinese = "\xD6\xD0\xCE\xC4";   // 中文 in GBK
const std::string kBig5Chinese = "\xA4\xA4\xA4\xE5";  // 中文 in Big5

TEST(DecodeHtml, FollowsMarksThenUtf8ThenLabelsThenGbk) {
  const struct {
    std::string name;
    std::string bytes;
    std::string text;
  } cases[] = {
      {"UTF-8 mark dropped", "\xEF\xBB\xBF<p>\xC3\xA9</p>", "<p>é</p>"},
      {"UTF-16LE mark", std::string("\xFF\xFE<\0p\0>\0", 8), "<p>"},
      {"UTF-16BE mark", std::string("\xFE\xFF\0<\0p\0>", 8), "<p>"},
      {"2-byte mark alone", "\xFF\xFE", ""},
      {"valid UTF-8 wins over a label", "<meta charset=gbk>\xE4\xB8\xAD", "<meta charset=gbk>中"},
      {"label in content", "<meta content=\"text/html; charset=gbk\">" + kGbkChinese,
       "<meta content=\"text/html; charset=gbk\">中文"},
      {"label case and windows-1252", "<META CHARSET=Latin1>caf\xE9", "<META CHARSET=Latin1>café"},
      {"big5 label", "<meta charset=big5>" + kBig5Chinese, "<meta charset=big5>中文"},
      {"shift_jis label", "<meta charset=shift_jis>\x93\xFA\x96\x7B", "<meta charset=shift_jis>日本"},
      {"quoted label is empty: GBK fallback", "<meta charset=\"gbk\">" + kGbkChinese, "<meta charset=\"gbk\">中文"},
      {"unknown label: GBK fallback", "<meta charset=nonsense>" + kGbkChinese, "<meta charset=nonsense>中文"},
      {"GBK fails: lossy UTF-8", "<p>\x80\xFF</p>", "<p>\xEF\xBF\xBD\xEF\xBF\xBD</p>"},
      {"replacement encoding", "<meta charset=iso-2022-kr>\x80", "\xEF\xBF\xBD"},
      {"x-user-defined", "<meta charset=x-user-defined>\x80", "<meta charset=x-user-defined>\xEF\x9E\x80"},
      {"iso-8859-16, which ICU lacks", "<meta charset=iso-8859-16>\xAA\xE9", "<meta charset=iso-8859-16>Șé"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_html_bytes(c.bytes), c.text);
  }
  // However long the file, a "charset=" within the first 2,048 bytes settles it, usable or not: a
  // <meta> further in the head is not read.
  const std::string later = "<!--" + std::string(3000, '-') + "--><meta charset=\"windows-1250\">";
  for (const auto& c : cases) {
    if (ascii_lower(c.bytes).find("charset=") == std::string::npos) continue;
    SCOPED_TRACE(c.name + ", past 2 KB");
    EXPECT_TRUE(decode_html_bytes(c.bytes + later).starts_with(c.text));
  }
}

TEST(DecodeHtml, AMetaFurtherInTheHeadIsFollowedAsBrowsersDo) {
  const std::string preamble = "<!DOCTYPE html><html><head><!--" + std::string(3000, '-') + "-->\n";
  const struct {
    std::string name;
    std::string bytes;
    std::string text;
  } cases[] = {
      {"quoted charset", preamble + "<meta charset=\"shift_jis\"></head><p>\x93\xFA\x96\x7B</p>", "<p>日本</p>"},
      {"http-equiv content", preamble + "<meta http-equiv=content-type content='text/html; charset=windows-1250'><p>\xE8" "esk\xFD</p>", "<p>český</p>"},
      // In the body it is no declaration: the GBK fallback stays.
      {"meta in the body", preamble + "</head><body><meta charset=big5><p>" + kGbkChinese + "</p>", "<p>中文</p>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = decode_html_bytes(c.bytes);
    EXPECT_TRUE(text.ends_with(c.text)) << text.substr(text.size() - std::min<std::size_t>(text.size(), 40));
  }
}

TEST(DecodeHtml, Big5WithoutLabelIsGbkWhenThatDecodesElseLossyUtf8) {
  // Big5 "中文" happens to be valid GBK too, so it decodes as GBK (to other characters).
  const std::string decoded = decode_html_bytes("<meta charset=\"big5\">" + kBig5Chinese);
  EXPECT_EQ(decoded.find("\xEF\xBF\xBD"), std::string::npos);
  EXPECT_NE(decoded, "<meta charset=\"big5\">中文");
  // The same past 2 KB: the quoted label still counts as none.
  EXPECT_TRUE(decode_html_bytes("<meta charset=\"big5\">" + kBig5Chinese + "<!--" + std::string(3000, '-') + "-->").starts_with(decoded));
  // 0xF9 0xFE is Big5 (a box-drawing sign) but no GBK sequence.
  EXPECT_EQ(decode_html_bytes("<p>\xF9\xFE</p>").find("<p>"), 0u);
}

TEST(EncodingLabels, LookupIgnoresSpaceAndCaseAndEveryConverterExists) {
  EXPECT_EQ(encoding_for_label("  GB2312\t")->encoding, "GBK");
  EXPECT_EQ(encoding_for_label("x-sjis")->encoding, "Shift_JIS");
  EXPECT_EQ(encoding_for_label("unicode-1-1-utf-8")->encoding, "UTF-8");
  EXPECT_FALSE(encoding_for_label("utf-7"));
  EXPECT_FALSE(encoding_for_label(""));
  for (const std::string_view label : {"ibm866", "iso-8859-2", "iso-8859-10", "iso-8859-14", "koi8-u",
                                       "macintosh", "windows-874", "x-mac-cyrillic", "gb18030", "big5", "euc-jp",
                                       "iso-2022-jp", "shift_jis", "euc-kr", "utf-16be", "utf-16le"}) {
    SCOPED_TRACE(label);
    const auto entry = encoding_for_label(label);
    ASSERT_TRUE(entry);
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(std::string(entry->icu).c_str(), &status);
    EXPECT_TRUE(U_SUCCESS(status)) << entry->icu;
    ucnv_close(converter);
  }
}

}  // namespace
}  // namespace scrivlane::imports
