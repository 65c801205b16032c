// attachment_open: only PDF files inside the workspace reach the opener.
#include <gtest/gtest.h>

#include "app/vault/attachment_open.h"
#include "app/vault/tests/vault_fixture.h"

namespace scrivlane::vault {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

class AttachmentOpen : public testing::VaultTest {
 protected:
  void SetUp() override {
    testing::VaultTest::SetUp();
    // The opener records each path it receives, which lets the test see which requests got
    // through; "broken.pdf" fails as an opener that exits with an error would.
    register_attachment_open_command(dispatcher.table, [this](const fs::path& path) -> Status<std::string> {
      opened.push_back(path);
      if (path.filename() == "broken.pdf") return Err{std::string("open 退出码异常: exit status: 1")};
      return Unit{};
    });
  }
  std::vector<fs::path> opened;
};

TEST_F(AttachmentOpen, OpensOnlyPdfsInsideTheRoot) {
  // The upper-case ".PDF" extension still counts as a PDF.
  write_file(root / "docs/Report.PDF", "%PDF");
  write_file(root / "notes/a.md", "a");
  write_file(dir.path / "outside.pdf", "%PDF");
  // The link lies inside the root but points outside, so it must be refused.
  fs::create_symlink(dir.path / "outside.pdf", root / "link.pdf");
  EXPECT_EQ(ok("attachment_open", {{"path", in_root("docs/Report.PDF")}}), nullptr);
  const struct {
    std::string path;
    std::string text;
  } refused[] = {
      {in_root("notes/a.md"), "打开附件失败: 非附件文件: " + in_root("notes/a.md")},
      {(dir.path / "outside.pdf").string(), "打开附件失败: 越权路径: " + (dir.path / "outside.pdf").string()},
      {in_root("link.pdf"), "打开附件失败: 越权路径: " + in_root("link.pdf")},
      {in_root("../outside.pdf"), "打开附件失败: 越权路径: " + in_root("../outside.pdf")},
      {in_root("broken.pdf"), "打开附件失败: open 退出码异常: exit status: 1"},
  };
  for (const auto& r : refused) EXPECT_EQ(error("attachment_open", {{"path", r.path}}), r.text) << r.path;
  // broken.pdf is never written, yet it reaches the opener: a missing file whose path lies inside
  // the root is not refused before opening.
  EXPECT_EQ(opened, (std::vector<fs::path>{in_root("docs/Report.PDF"), in_root("broken.pdf")}));
}

}  // namespace
}  // namespace scrivlane::vault
