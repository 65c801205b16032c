// The workspace root: workspace.json read strictly, the default root, workspace_get and workspace_set.
#include <gtest/gtest.h>

#include "app/vault/tests/vault_fixture.h"
#include "app/vault/vault_error.h"
#include "base/folders.h"
#include "tests/support/env_var.h"

namespace scrivlane::vault {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// Each test starts without workspace.json. The expected default root is the XDG_DOCUMENTS_DIR of
// the test environment joined with "scrivlane".
class WorkspaceFile : public testing::VaultTest {
 protected:
  void SetUp() override {
    testing::VaultTest::SetUp();
    config = workspace_config_path().value();
    fs::remove(config);
    default_root = fs::path(std::getenv("XDG_DOCUMENTS_DIR")) / "scrivlane";
  }
  fs::path config;
  fs::path default_root;
};

// Accepted forms are an object with version and path in any key order, or a two-element array
// [version, path]. Extra object fields and higher versions such as 7 are accepted. The version
// must be a non-negative integer that fits in 32 bits: 4294967295 passes, while 4294967296, -1 and
// 1.5 fall back. Version 0 is migrated, so the file is rewritten as the compact version 1 object.
// Every refused form falls back to the default root and leaves the file unchanged.
TEST_F(WorkspaceFile, ReadsStrictlyAndFallsBackToTheDefault) {
  const std::string w = root.string();
  const struct {
    std::string text;
    bool stored;               // else the default root
    std::string after;         // the file afterwards; empty: unchanged
  } cases[] = {
      {R"({"version":1,"path":")" + w + R"("})", true, ""},
      {" \n{\"path\":\"" + w + "\",\"version\":1}\r\n\t", true, ""},
      {R"([1,")" + w + R"("])", true, ""},
      {R"({"version":7,"path":")" + w + R"(","extra":true})", true, ""},
      {R"({"version":0,"path":")" + w + R"("})", true, R"({"version":1,"path":")" + w + R"("})"},
      {R"([0,")" + w + R"("])", true, R"({"version":1,"path":")" + w + R"("})"},
      {R"({"path":")" + w + R"("})", false, ""},
      {R"(["1",")" + w + R"("])", false, ""},
      {R"([1,")" + w + R"(",3])", false, ""},
      {R"({"version":1,"version":1,"path":")" + w + R"("})", false, ""},
      {R"({"version":-1,"path":")" + w + R"("})", false, ""},
      {R"({"version":1.5,"path":")" + w + R"("})", false, ""},
      {R"({"version":4294967296,"path":")" + w + R"("})", false, ""},
      {R"({"version":4294967295,"path":")" + w + R"("})", true, ""},
      {R"({"version":1,"path":7})", false, ""},
      {R"({"version":1,"path":")" + w + R"("}{})", false, ""},
      {"\xEF\xBB\xBF{\"version\":1,\"path\":\"" + w + "\"}", false, ""},
      {"{\"version\":1,\"path\":\"\xff\"}", false, ""},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    write_file(config, c.text);
    // The root must come from the file, or else from the default root, never from anything else.
    EXPECT_EQ(workspace_root().value(), c.stored ? root : default_root) << c.text;
    // An empty `after` means the bytes written must still be there.
    EXPECT_EQ(read_file(config), c.after.empty() ? c.text : c.after) << c.text;
  }
}

// The log offset taken first limits the checks to lines written by this test.
TEST_F(WorkspaceFile, LogsMigrationsAndBrokenFiles) {
  const fs::path& log = testing::log_file();
  const std::size_t before = read_file(log).size();
  write_file(config, R"({"version":0,"path":"/gone/w"})");
  // The first read logs the migration and rewrites the file as version 1, so the second read finds
  // nothing to migrate and the log holds a single migration line.
  EXPECT_EQ(workspace_root().value(), "/gone/w");  // a stored root need not exist
  EXPECT_EQ(workspace_root().value(), "/gone/w");
  write_file(config, R"({"path":"/w"})");
  // A file without a version logs a warning that names the missing field and falls back to the
  // default root.
  EXPECT_EQ(workspace_root().value(), default_root);
  const std::string lines = read_file(log).substr(before);
  EXPECT_NE(lines.find("配置迁移 v0 → v1: /gone/w"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("配置迁移", lines.find("配置迁移") + 1), std::string::npos) << "migrated once";
  EXPECT_NE(lines.find("WARN  scrivlane_app_lib::vault] 工作空间配置无法解析"), std::string::npos) << lines;
  EXPECT_NE(lines.find("missing field `version`"), std::string::npos) << lines;
}

// With no workspace.json, workspace_get answers the default root without creating that folder or
// writing the file.
TEST_F(WorkspaceFile, DefaultRootComesFromTheDocumentsFolder) {
  EXPECT_EQ(ok("workspace_get"), default_root.string());
  EXPECT_FALSE(fs::exists(default_root));
  EXPECT_FALSE(fs::exists(config));

  const fs::path home = std::getenv("HOME");
  // Without the variable, the documents folder comes from the XDG_DOCUMENTS_DIR line of
  // user-dirs.dirs, with $HOME expanded, and otherwise falls back to HOME/Documents.
  scrivlane::testing::EnvVar no_variable("XDG_DOCUMENTS_DIR", std::nullopt);
  EXPECT_EQ(documents_dir().value(), home / "Documents");
  write_file(home / ".config/user-dirs.dirs", "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
  EXPECT_EQ(documents_dir().value(), home / "Dokumente");
  write_file(home / ".config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"/srv/docs\"\n");
  EXPECT_EQ(vault::default_root().value(), "/srv/docs/scrivlane");
  fs::remove(home / ".config/user-dirs.dirs");
}

TEST_F(WorkspaceFile, NoHomeIsASystemDirError) {
  scrivlane::testing::EnvVar no_documents("XDG_DOCUMENTS_DIR", std::nullopt);
  scrivlane::testing::EnvVar no_home("HOME", "");
  // Even with HOME emptied, the user database can still supply a home, and then the failure cannot
  // be produced.
  if (home_dir()) GTEST_SKIP() << "the user database names a home folder";
  EXPECT_EQ(error("workspace_get", json::Value::object()), "系统目录解析失败: unknown path");
}

// workspace_set creates the whole folder chain and stores it as the compact version 1 object. The
// next command already works in the new root.
TEST_F(WorkspaceFile, SetCreatesTheFolderAndStoresIt) {
  const fs::path chain = dir.path / "a/b/c";
  EXPECT_EQ(ok("workspace_set", {{"path", chain.string()}}), chain.string());
  EXPECT_TRUE(fs::is_directory(chain));
  EXPECT_EQ(read_file(config), R"({"version":1,"path":")" + chain.string() + R"("})");
  EXPECT_EQ(ok("workspace_get"), chain.string());
  // Seen by the very next operation.
  EXPECT_EQ(ok("note_create", {{"name", "x"}}), (chain / "x.md").string());

  // A relative path is refused before anything is created. A path below a regular file fails with
  // the system's text. Neither failure changes the stored root.
  EXPECT_EQ(error("workspace_set", {{"path", "notes"}}), "笔记目录读取失败: 非绝对路径: notes");
  write_file(dir.path / "file", "");
  EXPECT_EQ(error("workspace_set", {{"path", (dir.path / "file/sub").string()}}), "笔记目录读取失败: Not a directory");
  EXPECT_EQ(ok("workspace_get"), chain.string()) << "a failed switch stores nothing";
}

TEST(VaultErrorText, EveryKindHasItsPrefix) {
  using Kind = VaultError::Kind;
  const struct {
    Kind kind;
    std::string text;
  } cases[] = {
      {Kind::ReadDir, "笔记目录读取失败: x"}, {Kind::SystemDir, "系统目录解析失败: x"},
      {Kind::Create, "新建笔记失败: x"},       {Kind::Delete, "删除笔记失败: x"},
      {Kind::Adopt, "收编文件失败: x"},        {Kind::Rename, "重命名失败: x"},
      {Kind::Move, "移动失败: x"},             {Kind::Reveal, "在文件管理器中显示失败: x"},
      {Kind::OpenAttachment, "打开附件失败: x"}, {Kind::Convert, "文档转换失败: x"},
  };
  // Each kind's prefix is joined directly to the detail.
  for (const auto& c : cases) EXPECT_EQ(message(VaultError{c.kind, "x"}), c.text);
  // Ill-formed bytes in a path are shown as U+FFFD.
  EXPECT_EQ(outside_root("/w/\xff"), "越权路径: /w/\uFFFD");
}

}  // namespace
}  // namespace scrivlane::vault
